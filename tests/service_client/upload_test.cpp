// The image upload: the token request, the exact form sent to the storage, the image served
// back, and no request at all for a file that cannot be read.

#include <sys/stat.h>

#include "service_client/service_client_fixture.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"
#include "text/conversions.h"

namespace nivra::test {
namespace {

constexpr const char* kUserAgent = "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";

std::string picture() {
    return readFileBytes(std::string(paths::testData()) + "/service_client/picture.png");
}

// Joins the four parts in the fixed order token, key, file, x:protocol, so a changed order, header
// or line break shows in the comparison. The file part says image/png whatever the name, even for
// the .jpg and .gif cases. The bytes go in as they are, so a text like {token} inside an image
// must reach the storage unreplaced.
std::string expectedForm(const std::string& token, const std::string& key,
                         const std::string& encodedName, const std::string& bytes) {
    // Two hyphens longer than the boundary named in the Content-Type header, because multipart
    // puts "--" before the boundary on each delimiter line. The closing line, spelled out at the
    // end of the form, has "--" after it as well.
    const std::string delimiter = "------WebKitFormBoundaryz2mzp9S9OxOW5Av3\r\n";
    return delimiter + "Content-Disposition: form-data; name=\"token\"\r\n\r\n" + token + "\r\n" +
           delimiter + "Content-Disposition: form-data; name=\"key\"\r\n\r\n" + key + "\r\n" +
           delimiter + "Content-Disposition: form-data; name=\"file\"; filename=\"" + encodedName +
           "\"\r\nContent-Type: image/png\r\n\r\n" + bytes + "\r\n" + delimiter +
           "Content-Disposition: form-data; name=\"x:protocol\"\r\n\r\nhttps\r\n"
           "------WebKitFormBoundaryz2mzp9S9OxOW5Av3--\r\n";
}

struct UploadCase {
    const char* name;
    std::string fileName;  // UTF-8, as on disk
    std::string encoded;
    std::string bytes;
};

TEST_F(ServiceClientTest, UploadsTheExactFormAndTheImageIsServedBack) {
    ASSERT_FALSE(picture().empty());
    // The name is encoded from its GBK bytes, not its UTF-8 ones: 图片 is CD BC C6 AC, hence
    // %CD%BC%C6%AC. The JPEG bytes need the explicit length 10, since a string built from the bare
    // literal would end at the NUL after \xE0.
    const std::vector<UploadCase> cases = {
        {"plain name", "picture.png", "picture.png", picture()},
        {"space, underscore and tilde", "my pic_1~.png", "my%20pic%5F1%7E.png", picture()},
        {"Chinese name, JPEG bytes", "图片.jpg", "%CD%BC%C6%AC.jpg",
         std::string("\xFF\xD8\xFF\xE0\0\x10JFIF", 10)},
        {"placeholders among the bytes", "x.gif", "x.gif", "GIF89a{token}{key}{name}{png}"},
    };
    TempDir folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        const auto path = folder.writeFile(c.fileName, c.bytes);
        std::string fileName;
        // The client takes the path in GBK and hands the name back in GBK, while the table holds
        // UTF-8.
        const std::string url = m_client->uploadImage(utf8ToGbk(path.string()), fileName);

        EXPECT_EQ(fileName, utf8ToGbk(c.fileName));
        const std::string prefix = server().uploadUrl() + "/";
        // Must stop the test on failure: the key is later cut from the URL behind this prefix, and
        // substr throws when the URL is shorter.
        ASSERT_EQ(url.substr(0, prefix.size()), prefix);
        const auto served = server().fetch(url);
        EXPECT_EQ(served.status, 200);
        EXPECT_TRUE(served.body == c.bytes) << "the served image differs from the file";

        const auto received = server().requests();
        ASSERT_EQ(received.size(), 3u);  // token, upload, and the fetch above
        EXPECT_EQ(received[0].server, "service");
        EXPECT_EQ(received[0].method, "GET");
        EXPECT_EQ(received[0].target, "/upload_images/token.json?filename=" + c.encoded);
        EXPECT_EQ(clientHeaders(received[0].headers, m_session).at(0),
                  (std::pair<std::string, std::string>("Cookie", "<session>")));

        EXPECT_EQ(received[1].server, "storage");
        EXPECT_EQ(received[1].method, "POST");
        EXPECT_EQ(received[1].target, "/");
        // The whole list is compared, order included. It holds no Cookie entry, so the test also
        // fails if the session's cookie goes to the storage.
        const HeaderList storageHeaders = {
            {"Accept", "application/json"},
            {"Content-Type",
             "multipart/form-data; boundary=----WebKitFormBoundaryz2mzp9S9OxOW5Av3"},
            {"Referer", server().uploadUrl()},
            {"Accept-Language", "zh-cn"},
            {"User-Agent", kUserAgent}};
        EXPECT_EQ(clientHeaders(received[1].headers, m_session), storageHeaders);

        const std::string key = url.substr(prefix.size());
        std::string token;
        // upload_tokens maps an issued token to its key, so the token is found by searching the
        // values for the key taken from the URL.
        const auto state = server().state();
        for (const auto& [issued, issuedKey] : state.at("upload_tokens").items()) {
            if (issuedKey == key) {
                token = issued;
            }
        }
        ASSERT_FALSE(token.empty());
        EXPECT_TRUE(received[1].body == expectedForm(token, key, c.encoded, c.bytes))
            << "the form sent to the storage differs";
    }
}

// fileName is the part of path after the last separator, expected even though nothing is sent; for
// a path ending in "/sub/" it is empty.
struct UnreadableCase {
    const char* name;
    std::string path;
    std::string fileName;
    ImageFileProblem problem;
};

// Only a readable regular file within the cap is sent; a pipe with no writer or a terminal
// would block a reader for ever, so the kind is known before anything is read.
TEST_F(ServiceClientTest, SendsNothingForAFileThatIsNoImageFileAndSaysWhy) {
    TempDir folder;
    const std::string base = folder.path().string();
    std::filesystem::create_directory(folder.path() / "sub");
    // Nobody opens this pipe for writing, so a client that opened it for a plain blocking read
    // would hang the test instead of failing it.
    ASSERT_EQ(mkfifo((base + "/pipe.png").c_str(), 0600), 0);
    std::filesystem::resize_file(folder.writeFile("huge.png", ""), kMaxImageBytes + 1);
    std::filesystem::resize_file(folder.writeFile("at-cap.png", ""), kMaxImageBytes);
    const std::vector<UnreadableCase> cases = {
        {"missing file", base + "/missing.png", "missing.png", ImageFileProblem::Unreadable},
        {"a folder", base + "/sub", "sub", ImageFileProblem::Folder},
        {"a path ending with a separator", base + "/sub/", "", ImageFileProblem::Folder},
        {"a pipe", base + "/pipe.png", "pipe.png", ImageFileProblem::Pipe},
        {"a device", "/dev/null", "null", ImageFileProblem::Device},
        {"a terminal device", "/dev/tty", "tty", ImageFileProblem::Device},
        {"one byte over the cap", base + "/huge.png", "huge.png", ImageFileProblem::TooLarge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A value that no case expects, so the check below fails if a refused upload leaves
        // fileName untouched.
        std::string fileName = "before";
        ImageFileProblem problem = ImageFileProblem::None;
        EXPECT_EQ(m_client->uploadImage(c.path, fileName, &problem), "");
        EXPECT_EQ(fileName, c.fileName);
        EXPECT_EQ(problem, c.problem);
    }
    // One check covers the whole table, because the log is not cleared between the cases.
    EXPECT_TRUE(server().requests().empty());

    // A file of exactly the cap goes out (whatever the storage makes of its zero bytes).
    std::string fileName;
    // Starts as a problem, so the None expected below has to be written by the client.
    ImageFileProblem problem = ImageFileProblem::Unreadable;
    m_client->uploadImage(base + "/at-cap.png", fileName, &problem);
    EXPECT_EQ(problem, ImageFileProblem::None);
    EXPECT_FALSE(server().requests().empty());
}

struct EncodeCase {
    const char* name;
    std::string input;
    std::string expected;
};

// Other bytes become % and two upper-case hex digits, one byte at a time without regard to
// characters: D6 D0 gives %D6%D0. Underscore and tilde are encoded too, and a space becomes %20,
// not +. The last input passes its length 3, so its leading NUL counts.
TEST(PercentEncode, KeepsOnlyHyphenDotDigitsAndLetters) {
    const EncodeCase cases[] = {
        {"empty", "", ""},
        {"unreserved", "AZaz09-.", "AZaz09-."},
        {"space, underscore, tilde", " _~", "%20%5F%7E"},
        {"slash, percent, plus", "/%+", "%2F%25%2B"},
        {"double-byte character", "\xD6\xD0", "%D6%D0"},
        {"control and high bytes", std::string("\0\x7F\xFF", 3), "%00%7F%FF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(percentEncode(c.input), c.expected);
    }
}

}  // namespace
}  // namespace nivra::test
