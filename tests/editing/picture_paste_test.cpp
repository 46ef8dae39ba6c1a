#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "editing/editing_texts.h"
#include "editing/local_file_handlers.h"
#include "editing/paste_texts.h"
#include "editing/picture_paste.h"
#include "editing/picture_placeholders.h"
#include "service_client/image_file.h"
#include "support/handler_harness.h"
#include "text/conversions.h"

namespace nivra::test {
namespace {

namespace fs = std::filesystem;

// The lengths are given because the second literal starts with a NUL, which would otherwise end
// the string at once. The 8 and 10 bytes make 18, and the NUL, 0x01 and 0xff show up any step that
// treats the picture as text.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + std::string("\0\x01\xff pixels", 10);

// Binary mode keeps line endings as they are on disk. A file that can't be opened reads as an
// empty string, not as an error.
std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A folder that doesn't exist counts as empty; without the check directory_iterator would throw.
// The order of the entries is unspecified, so callers rely on it only for a single file.
std::vector<fs::path> filesIn(const fs::path& folder) {
    std::vector<fs::path> found;
    if (fs::exists(folder)) {
        for (const auto& entry : fs::directory_iterator(folder)) {
            found.push_back(entry.path());
        }
    }
    return found;
}

class PicturePasting : public ::testing::Test {
protected:
    // Returns a value only so that it can initialise a member, which makes it run before the
    // members declared after it.
    static bool freshService() {
        standIn().clearFaults();
        standIn().putState(writerNotes());
        standIn().clearRequests();
        return true;
    }

    void SetUp() override {
        kept = h.files() / "state" / "pasted-pictures";
        // The picture handlers get a callback that opens a path through localFiles. It captures
        // the fixture and reads localFiles when it is called, so localFiles must be set by then.
        localFiles =
            installLocalFileHandlers(h.context(), h.events(), h.editing().shared_from_this(),
                                     (h.files() / "recent-files").string());
        paste = installPicturePaste(h.context(), h.events(), kept.string(),
                                    [this](const std::string& path) { localFiles->open(path); });
    }

    // The storage answers the next upload only after a while: the writer types meanwhile.
    void slowStorage() {
        // The fault holds for one request, so a test that wants a slow upload again must call this
        // again.
        standIn().addFault(
            {{"server", "storage"}, {"path_prefix", "/"}, {"times", 1}, {"delay_ms", 800}});
    }

    // The address inside the only link "![name](address)" of the text.
    static std::string linkAddress(const std::string& text, const std::string& name) {
        // For "![a](u)" and the name "a", start is 5 characters long, so the address runs from
        // index 5 to the ")" at 6 and gives "u". It ends at the first ")", so an address holding
        // one would be cut short. A missing link gives an empty string.
        const std::string start = "![" + name + "](";
        const std::size_t at = text.find(start);
        if (at == std::string::npos) {
            return "";
        }
        const std::size_t from = at + start.size();
        return text.substr(from, text.find(')', from) - from);
    }

    bool serviceReady = freshService();
    EditingHarness h{standIn()};
    fs::path kept;
    std::shared_ptr<LocalFileHandlers> localFiles;
    std::shared_ptr<PicturePaste> paste;
};

TEST_F(PicturePasting, APastedPictureStandsAsAPlaceholderUntilItsLinkReplacesIt) {
    slowStorage();
    h.openNote(kNoteA);
    // Offsets count UTF-8 bytes: three characters of three bytes each make 9.
    h.toolkit().setEditorSelection(9, 9);  // after 第一行
    h.toolkit().pastePicture("png", kPng);
    // At once, before the worker has done anything.
    const std::string placeholder = PicturePlaceholders::textOf(1);
    EXPECT_EQ(h.toolkit().editorGetText(), "第一行" + placeholder + "\n第二行");
    // The writer goes on typing before and after it while the upload runs.
    h.edit("标题\n第一行" + placeholder + "\n第二行，接着写");
    h.settle();

    const std::string text = h.toolkit().editorGetText();
    const std::size_t nameEnd = text.find("](");
    ASSERT_NE(nameEnd, std::string::npos) << text;
    // The name isn't known beforehand, so it is cut out of the text: in "![ab](u)" nameEnd is 4,
    // and 4 - 0 - 2 leaves the two characters "ab".
    const std::string name = text.substr(text.find("![") + 2, nameEnd - text.find("![") - 2);
    EXPECT_TRUE(name.starts_with("paste-") && name.ends_with(".png")) << name;
    const std::string address = linkAddress(text, name);
    EXPECT_EQ(text, "标题\n第一行![" + name + "](" + address + ")\n第二行，接着写");
    EXPECT_EQ(standIn().fetch(address).body, kPng);
    EXPECT_TRUE(filesIn(kept).empty()) << "sent: the kept copy goes";
    // The mask leaves just the read, write and execute bits, so this demands full access for the
    // owner and none for group or others.
    EXPECT_EQ(fs::status(kept).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(PicturePasting, ADeletedPlaceholderGetsNoLink) {
    for (const bool undone : {false, true}) {
        SCOPED_TRACE(undone ? "the paste undone" : "the placeholder deleted by hand");
        // Needed in both rounds, since the fault is used up by one request.
        slowStorage();
        h.openNote(kNoteA);
        h.toolkit().pastePicture("png", kPng);
        if (undone) {
            h.toolkit().editorUndo();
        } else {
            h.edit("改写了全部");
        }
        // Taken before settle(), so the comparison shows that the finished upload changed nothing
        // in the text.
        const std::string before = h.toolkit().editorGetText();
        h.settle();
        EXPECT_EQ(h.toolkit().editorGetText(), before);
        EXPECT_EQ(h.statuses().back(), std::string(paste_texts::kPictureGone));
    }
}

TEST_F(PicturePasting, TwoPastesAtOnceEachGetTheirOwnLink) {
    h.openNote(kNoteA);
    h.toolkit().setEditorSelection(0, 0);
    // Other bytes than kPng, so swapped links would fail the fetches below. The extension expected
    // in the link follows the type passed to pastePicture, not these bytes.
    const std::string second = std::string("\x89PNG\r\n\x1a\n", 8) + "second";
    h.toolkit().pastePicture("png", kPng);
    h.toolkit().pastePicture("jpg", second);
    // The second placeholder stands behind the first, so a paste must leave the caret after what
    // it inserted.
    EXPECT_EQ(h.toolkit().editorGetText(),
              PicturePlaceholders::textOf(1) + PicturePlaceholders::textOf(2) + kNoteA.content);
    h.settle();
    const std::string text = h.toolkit().editorGetText();
    ASSERT_TRUE(text.ends_with(")" + kNoteA.content)) << text;
    // The links touch, so ")![" marks the border. In "![a](u)![b](v)N" middle is 6: the first link
    // is the 7 characters up to and including that ")", and the second is 15 - 1 - 6 - 1 = 7
    // characters from index 7.
    const std::size_t middle = text.find(")![");
    ASSERT_NE(middle, std::string::npos) << text;
    const std::string firstLink = text.substr(0, middle + 1);
    const std::string secondLink =
        text.substr(middle + 1, text.size() - kNoteA.content.size() - middle - 1);
    EXPECT_TRUE(firstLink.find(".png](") != std::string::npos) << firstLink;
    EXPECT_TRUE(secondLink.find(".jpg](") != std::string::npos) << secondLink;
    // Drops everything up to "](" and the closing ")": for "![a](u)" that is 7 - 3 - 3 = 1
    // character from index 5.
    EXPECT_EQ(standIn()
                  .fetch(firstLink.substr(firstLink.find("](") + 2,
                                          firstLink.size() - firstLink.find("](") - 3))
                  .body,
              kPng);
    EXPECT_EQ(standIn()
                  .fetch(secondLink.substr(secondLink.find("](") + 2,
                                           secondLink.size() - secondLink.find("](") - 3))
                  .body,
              second);
}

// A failed upload leaves a marker naming the kept picture, which the picture button can send.
TEST_F(PicturePasting, AFailedUploadKeepsThePictureAndSaysWhere) {
    standIn().addFault({{"server", "storage"}, {"path_prefix", "/"}, {"status", 500}});
    h.openNote(kNoteA);
    h.toolkit().setEditorSelection(0, 0);
    h.toolkit().pastePicture("png", kPng);
    h.settle();
    const std::vector<fs::path> left = filesIn(kept);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(readAll(left[0]), kPng);
    // The marker constants are GBK while the editor's text is UTF-8, hence the conversion. The
    // marker is an image link with an empty address and the kept file's full path in its brackets.
    EXPECT_EQ(h.toolkit().editorGetText(),
              "![" + gbkToUtf8(paste_texts::kFailedMarkerStart) + left[0].string() +
                  gbkToUtf8(paste_texts::kFailedMarkerEnd) + "]()" + kNoteA.content);
    // Held in a local so that begin() and end() come from the same vector.
    const auto statuses = h.statuses();
    EXPECT_NE(
        std::find(statuses.begin(), statuses.end(), std::string(editing_texts::kImageUploadFailed)),
        statuses.end());

    // The retry: the kept file through the picture button.
    standIn().clearFaults();
    // The answer must be waiting before the click asks for a file, and this one is given in GBK.
    h.toolkit().nextOpenFileAnswer(gbk(left[0].string()));
    h.toolkit().clickButton(Control::ImageButton);
    h.settle();
    const std::string name = left[0].filename().string();
    // The failed marker doesn't match here: its "![" is followed by the marker text and the full
    // path, not directly by the file name.
    EXPECT_EQ(standIn().fetch(linkAddress(h.toolkit().editorGetText(), name)).body, kPng);
}

TEST_F(PicturePasting, WithNoDocumentOpenNothingIsInsertedOrKept) {
    h.toolkit().pastePicture("png", kPng);
    // This file is never created; with no document open the drop gets the same status as the
    // paste.
    h.toolkit().dropFiles({(h.files() / "a.png").string()});
    h.settle();
    EXPECT_EQ(h.toolkit().editorGetText(), "");
    EXPECT_TRUE(filesIn(kept).empty());
    EXPECT_EQ(h.statuses(),
              (std::vector<std::string>{std::string(paste_texts::kNoDocumentForPicture),
                                        std::string(paste_texts::kNoDocumentForPicture)}));
    EXPECT_EQ(h.toolkit().threadsStarted(), 0);
}

// Into a file on disk the picture is copied beside it, as the picture button copies one.
TEST_F(PicturePasting, IntoAFileThePictureIsCopiedBesideIt) {
    const fs::path folder = h.files() / "disk";
    fs::create_directories(folder);
    const fs::path file = folder / "笔记.md";
    std::ofstream(file) << "正文\n";
    h.toolkit().nextTextFileAnswer(file.string());
    h.toolkit().pressOpenFileKey();
    h.settle();
    h.toolkit().setEditorSelection(0, 0);
    // Cleared after the file is open, so the count at the end covers the paste alone.
    standIn().clearRequests();
    h.toolkit().pastePicture("png", kPng);
    h.settle();
    const std::string text = h.toolkit().editorGetText();
    ASSERT_TRUE(text.starts_with("![paste-")) << text;
    const std::string target =
        text.substr(text.find("](") + 2, text.find(')') - text.find("](") - 2);
    // The link is relative to the document's folder, which is why folder / target finds the copy.
    EXPECT_TRUE(target.starts_with("images/paste-")) << target;
    EXPECT_EQ(readAll(folder / target), kPng);
    EXPECT_TRUE(filesIn(kept).empty());
    EXPECT_EQ(standIn().requests().size(), 0u) << "nothing goes to the service";
}

// Dropped files: pictures in the order given, each through the upload; a text file opens; any
// other file is named in the status.
TEST_F(PicturePasting, DroppedFilesGoInInOrderAndATextFileOpens) {
    const fs::path folder = h.files() / "dropped";
    fs::create_directories(folder);
    std::vector<std::string> bytes = {kPng + "1", kPng + "2", kPng + "3"};
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The names bring in a space, a non-ASCII character and, for the second, an upper-case
        // extension.
        const fs::path path = folder / ("图 " + std::to_string(i) + (i == 1 ? ".JPG" : ".png"));
        std::ofstream(path, std::ios::binary) << bytes[i];
        paths.push_back(path.string());
    }
    const fs::path other = folder / "说明.pdf";
    std::ofstream(other) << "%PDF";
    h.openNote(kNoteA);
    h.toolkit().setEditorSelection(0, 0);
    std::vector<std::string> dropped = paths;
    // Put between the first and second pictures, so the test also shows that a refused file
    // neither stops the later ones nor leaves anything in the text.
    dropped.insert(dropped.begin() + 1, other.string());
    h.toolkit().dropFiles(dropped);
    h.settle();
    std::string text = h.toolkit().editorGetText();
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const std::string name = fs::path(paths[i]).filename().string();
        const std::size_t at = text.find("![" + name + "](");
        // Each link must stand at the very start, and is erased once checked. That proves the
        // order and that nothing lies between the links, and leaves just the note's own content at
        // the end.
        ASSERT_EQ(at, 0u) << text;
        const std::string address = linkAddress(text, name);
        EXPECT_EQ(standIn().fetch(address).body, bytes[i]);
        text.erase(0, text.find(')') + 1);
    }
    EXPECT_EQ(text, kNoteA.content);
    const auto statuses = h.statuses();
    EXPECT_NE(std::find(statuses.begin(), statuses.end(),
                        std::string(paste_texts::kNotPictureOrText) + gbk("说明.pdf")),
              statuses.end());

    const fs::path markdown = folder / "另一篇.md";
    std::ofstream(markdown) << "# 另一篇\n";
    h.toolkit().dropFiles({markdown.string()});
    h.settle();
    EXPECT_EQ(h.state().openFilePath(), markdown.string());
    EXPECT_EQ(h.toolkit().editorGetText(), "# 另一篇\n");
}

// A dropped picture the upload refuses says why, in the status and where the link would go; an
// animated GIF goes up byte for byte.
TEST_F(PicturePasting, ARefusedDropSaysWhyAndAGifGoesUpAsItIs) {
    const fs::path folder = h.files() / "dropped";
    fs::create_directories(folder);
    const fs::path huge = folder / "huge.png";
    std::ofstream(huge) << "";
    // Stretches the empty file to one byte over the limit without the test having to build that
    // much data.
    fs::resize_file(huge, kMaxImageBytes + 1);
    const fs::path gif = folder / "moving.gif";
    const std::string gifBytes = std::string("GIF89a\x02\x00\x02\x00", 10) + "NETSCAPE2.0 frames";
    std::ofstream(gif, std::ios::binary) << gifBytes;
    h.openNote(kNoteA);
    h.toolkit().setEditorSelection(0, 0);
    h.toolkit().dropFiles({huge.string(), gif.string()});
    h.settle();
    std::string text = h.toolkit().editorGetText();
    // Unlike a failed paste, the marker for a dropped file holds the file name without its folder.
    const std::string marker = "![" + gbkToUtf8(paste_texts::kDroppedFailedMarker) + "huge.png]()";
    ASSERT_TRUE(text.starts_with(marker)) << text;
    text.erase(0, marker.size());
    EXPECT_EQ(standIn().fetch(linkAddress(text, "moving.gif")).body, gifBytes);
    const auto statuses = h.statuses();
    EXPECT_NE(
        std::find(statuses.begin(), statuses.end(), std::string(editing_texts::kImageTooLarge)),
        statuses.end());
}

}  // namespace
}  // namespace nivra::test
