/*
 * Gives exportPictures markup with many kinds of picture address and checks the markup returned,
 * the files to copy and the pictures skipped with their reasons. The fixture puts real files
 * inside and beside a temporary folder and supplies a download function that records each request
 * instead of using the network. Embedded keeping turns a picture into a data address within the
 * markup; Folder keeping turns it into a relative link and a file entry. A picture that cannot be
 * taken keeps its address as written. The closing test covers the text that tells the writer what
 * was skipped.
 */
#include "editing/export_pictures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "local_files/local_picture.h"
#include "support/temp_dir.h"
#include "text/base64.h"

namespace nivra {
namespace {

namespace fs = std::filesystem;

// Lengths are given because the body holds a zero byte, at which a plain literal would end: 8
// bytes of PNG signature, then 10 of body.
const std::string kPng = std::string("\x89PNG\r\n\x1A\n", 8) + std::string("png body\0\xff", 10);
const std::string kJpeg = std::string("\xFF\xD8\xFF\xE0", 4) + "jpeg body";
// Starts with a genuine PNG signature, so when this file is refused the reason can only be where
// it lies, not what it holds.
const std::string kSecret = std::string("\x89PNG\r\n\x1A\n", 8) + "secret outside";

void put(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before an export reads it.
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string dataAddress(std::string_view mime, const std::string& bytes) {
    return "data:" + std::string(mime) + ";base64," + base64Encode(bytes);
}

// A file's folder with pictures of odd names, and a picture beside the folder that no export
// of the file may read.
class PictureExport : public ::testing::Test {
protected:
    void SetUp() override {
        put(folder / "images" / "a b.png", kPng);
        put(folder / "100%.png", kPng);
        put(folder / "图片" / "截图 1.png", kPng);
        put(folder / "plain.jpg", kJpeg);
        put(folder / "notes.txt", "text");
        put(outside / "secret.png", kSecret);
        // The link's own path lies within the folder. Only following it shows that the picture is
        // outside.
        fs::create_symlink(outside / "secret.png", folder / "link.png");
        sources.folder = folder.string();
        sources.imageHost = "https://img.example";
        // The address picks the outcome: one containing "gone" fails, one containing "page"
        // succeeds but yields HTML, and others yield kPng. Test addresses must avoid these two
        // words unless they want that outcome.
        sources.download = [this](const std::string& url) -> std::optional<std::string> {
            downloads.push_back(url);
            if (url.find("gone") != std::string::npos) {
                return std::nullopt;
            }
            if (url.find("page") != std::string::npos) {
                return std::string("<html>not a picture</html>");
            }
            return kPng;
        };
    }

    // Declared first because the two paths below are built from it.
    test::TempDir temp;
    fs::path folder = temp.path() / "笔记";
    fs::path outside = temp.path() / "outside";
    PictureSources sources;
    std::vector<std::string> downloads;
};

TEST_F(PictureExport, EachKindOfAddressIsEmbeddedOrLeftAndReported) {
    struct Case {
        const char* name;
        std::string src;                  // as the markup holds it
        std::string becomes;              // "" : left as it is
        std::optional<PictureSkip> skip;  // reported
        std::string downloaded;           // the address requested, "" for none
        bool noFolder = false;            // a note of the service
    };
    const std::string absolute = (folder / "plain.jpg").string();
    // Local addresses are percent-decoded before the folder check: 100%25.png names 100%.png, and
    // ..%2Foutside%2Fsecret.png turns out to leave the folder. The preview's prefix and its ?v=
    // query are not part of the file name. In service addresses the query is kept, &amp; becomes
    // &, and a missing scheme becomes https. An address that is already a data address is left
    // alone and not reported as skipped.
    const Case kCases[] = {
        {"relative", "images/a%20b.png", dataAddress("image/png", kPng), {}, ""},
        {"the preview's own address",
         "nivra-picture:images/a%20b.png?v=12-34",
         dataAddress("image/png", kPng),
         {},
         ""},
        {"absolute inside the folder", absolute, dataAddress("image/jpeg", kJpeg), {}, ""},
        {"file address inside the folder",
         "file://" + absolute,
         dataAddress("image/jpeg", kJpeg),
         {},
         ""},
        {"percent in the name", "100%25.png", dataAddress("image/png", kPng), {}, ""},
        {"Chinese and a space, escaped",
         "%E5%9B%BE%E7%89%87/%E6%88%AA%E5%9B%BE%201.png",
         dataAddress("image/png", kPng),
         {},
         ""},
        {"Chinese and a space, as written",
         "图片/截图 1.png",
         dataAddress("image/png", kPng),
         {},
         ""},
        {"escapes the folder", "../outside/secret.png", "", PictureSkip::Outside, ""},
        {"escapes through a subfolder", "images/../../outside/secret.png", "", PictureSkip::Outside,
         ""},
        {"escapes with escaped dots", "%2E%2E/outside/secret.png", "", PictureSkip::Outside, ""},
        {"the preview's address escaping", "nivra-picture:..%2Foutside%2Fsecret.png", "",
         PictureSkip::Outside, ""},
        {"absolute elsewhere", (outside / "secret.png").string(), "", PictureSkip::Outside, ""},
        {"a link inside that leads out", "link.png", "", PictureSkip::Outside, ""},
        {"missing file", "images/gone.png", "", PictureSkip::Missing, ""},
        {"not a picture's name", "notes.txt", "", PictureSkip::NotAPicture, ""},
        {"another scheme", "javascript:alert(1)", "", PictureSkip::NotAPicture, ""},
        {"the service's picture",
         "https://img.example/upload/p.png?imageMogr2/auto",
         dataAddress("image/png", kPng),
         {},
         "https://img.example/upload/p.png?imageMogr2/auto"},
        {"entities in the address",
         "https://img.example/p.png?a=1&amp;b=2",
         dataAddress("image/png", kPng),
         {},
         "https://img.example/p.png?a=1&b=2"},
        {"without a scheme",
         "//img.example/p.png",
         dataAddress("image/png", kPng),
         {},
         "https://img.example/p.png"},
        {"a host that only starts like the service's", "https://img.example.evil/p.png", "",
         PictureSkip::OtherHost, ""},
        {"another host", "http://elsewhere.example/p.png", "", PictureSkip::OtherHost, ""},
        {"download fails", "https://img.example/gone.png", "", PictureSkip::DownloadFailed,
         "https://img.example/gone.png"},
        {"download is a page", "https://img.example/page.png", "", PictureSkip::NotAPicture,
         "https://img.example/page.png"},
        {"already inside", "data:image/gif;base64,R0lGOD", "", {}, ""},
        {"a note's relative picture", "images/a%20b.png", "", PictureSkip::NoFolder, "", true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        downloads.clear();
        // A copy for each row, so clearing the folder for a note does not reach the rows after it.
        // The copied download function still records into the fixture's list.
        PictureSources given = sources;
        if (c.noFolder) {
            given.folder.clear();
        }
        // The text before the picture and the escaped quotes after it must come back untouched:
        // only the value of src may change, and the entities in alt must not be decoded on the
        // way.
        const std::string markup = "<p>前</p><img src=\"" + c.src + "\" alt=\"图 &quot;1&quot;\">";
        const ExportedPictures out =
            exportPictures(markup, given, PictureKeeping::Embedded, "x_files");
        const std::string expected =
            c.becomes.empty() ? markup
                              : "<p>前</p><img src=\"" + c.becomes + "\" alt=\"图 &quot;1&quot;\">";
        EXPECT_EQ(out.markup, expected);
        EXPECT_TRUE(out.files.empty());
        if (c.skip) {
            ASSERT_EQ(out.skipped.size(), 1u);
            EXPECT_EQ(out.skipped[0].why, *c.skip);
        } else {
            EXPECT_TRUE(out.skipped.empty());
        }
        // The whole list is compared, so a refused address must be turned down before any request
        // is made: for another host the expected list is empty.
        EXPECT_EQ(downloads, c.downloaded.empty() ? std::vector<std::string>{}
                                                  : std::vector<std::string>{c.downloaded});
        // Nothing from beside the folder ever reaches the export.
        EXPECT_EQ(out.markup.find(base64Encode(kSecret)), std::string::npos);
    }
}

TEST_F(PictureExport, CopiedPicturesGetDistinctNamesInTheFolderAndEachIsReadOnce) {
    // The same file name as in images but with different bytes, so the two collide in the export
    // folder and the bytes tell which is which.
    put(folder / "other" / "a b.png", kJpeg);
    // Six real img tags; the one written with &lt; is text and must stay. The repeated
    // images/a%20b.png shares one entry and ../x.png is refused, which leaves four files.
    const std::string markup =
        "<img src=\"images/a%20b.png\"><img alt=\"\" src=\"other/a%20b.png\">"
        "<p>text <b>img</b> &lt;img src=\"no.png\"&gt;</p><img src=\"images/a%20b.png\">"
        "<img src=\"%E5%9B%BE%E7%89%87/%E6%88%AA%E5%9B%BE%201.png\"><img src=\"../x.png\">"
        "<img src=\"https://img.example/u/p.png\">";
    const ExportedPictures out =
        exportPictures(markup, sources, PictureKeeping::Folder, "导出 1_files");
    ASSERT_EQ(out.files.size(), 4u);
    EXPECT_EQ(out.files[0].name, "a b.png");
    EXPECT_EQ(out.files[0].bytes, kPng);
    // Only a difference is required, not a particular name. The link expected below is built from
    // the name returned, so the list and the markup must agree.
    EXPECT_NE(out.files[1].name, out.files[0].name);
    EXPECT_EQ(out.files[1].bytes, kJpeg);
    EXPECT_EQ(out.files[2].name, "截图 1.png");
    EXPECT_EQ(out.files[3].name, "p.png");
    // Links carry the folder and file names percent-encoded, while the name in each file entry
    // stays plain.
    const std::string in = "%E5%AF%BC%E5%87%BA%201_files/";  // 导出 1_files/
    EXPECT_EQ(out.markup, "<img src=\"" + in + "a%20b.png\"><img alt=\"\" src=\"" + in +
                              percentEncodedPath(out.files[1].name) +
                              "\"><p>text <b>img</b> &lt;img src=\"no.png\"&gt;</p><img src=\"" +
                              in + "a%20b.png\"><img src=\"" + in +
                              "%E6%88%AA%E5%9B%BE%201.png\"><img src=\"../x.png\"><img src=\"" +
                              in + "p.png\">");
    ASSERT_EQ(out.skipped.size(), 1u);
    // The address is reported as the markup wrote it, not as a resolved path.
    EXPECT_EQ(out.skipped[0].address, "../x.png");
    EXPECT_EQ(out.skipped[0].why, PictureSkip::Outside);
    EXPECT_EQ(downloads, std::vector<std::string>{"https://img.example/u/p.png"});
}

// Whatever the markup, what the export cannot take leaves it byte for byte as it was: random
// sequences of the pieces a tag is made of, none of which names a picture that can be read.
TEST_F(PictureExport, MarkupWithNothingToTakeComesBackUnchanged) {
    // Broken tags, both kinds of quote, mixed case, an invalid UTF-8 byte and a zero byte. The
    // last is built by count, since the literal "\0" would convert to an empty string.
    const std::vector<std::string> pieces = {"<img",
                                             "<IMG",
                                             " src",
                                             "SRC",
                                             "=",
                                             "\"",
                                             "'",
                                             " ",
                                             ">",
                                             "/>",
                                             "/",
                                             "&amp;",
                                             "&quot;",
                                             "gone.png",
                                             "../x.png",
                                             "https://elsewhere.example/a.png",
                                             "data:x",
                                             "<p>",
                                             "图",
                                             "\n",
                                             "src=\"",
                                             "<im",
                                             "g",
                                             "\xff",
                                             std::string(1, '\0')};
    // No download function is set. The pieces never need one, as their only web address is on
    // another host.
    PictureSources none;
    none.folder = folder.string();
    none.imageHost = "https://img.example";
    // A fixed seed, and remainders instead of a distribution, whose results differ between
    // libraries: each run makes the same markup, so a failing round can be repeated by its number.
    std::mt19937 random(31);
    for (int round = 0; round < 3000; ++round) {
        std::string markup;
        // From 0 to 23 pieces, so empty markup is tried too.
        const int length = static_cast<int>(random() % 24);
        for (int i = 0; i < length; ++i) {
            markup += pieces[random() % pieces.size()];
        }
        for (PictureKeeping keeping : {PictureKeeping::Embedded, PictureKeeping::Folder}) {
            const ExportedPictures out = exportPictures(markup, none, keeping, "f");
            ASSERT_EQ(out.markup, markup) << "round " << round;
            // The skipped list is not checked, because the pieces can happen to form a whole tag
            // whose refused address is rightly reported.
            ASSERT_TRUE(out.files.empty());
        }
    }
}

TEST(SkippedPicturesText, NamesEachPictureAndWhy) {
    const std::string text = skippedPicturesText(
        {{"../a.png", PictureSkip::Outside}, {"https://x.example/b.png", PictureSkip::OtherHost}});
    const std::size_t line = text.find('\n');
    // Has to stop the test here: npos + 1 wraps to 0, and the checks below would read from the
    // start of the text.
    ASSERT_NE(line, std::string::npos);
    EXPECT_TRUE(text.starts_with("../a.png"));
    // 23 is the length of the second address, so the second line must begin with it.
    EXPECT_EQ(text.substr(line + 1, 23), "https://x.example/b.png");
    EXPECT_NE(text.substr(0, line), text.substr(line + 1 + 23));  // different reasons
}

}  // namespace
}  // namespace nivra
