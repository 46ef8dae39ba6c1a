// The diagnostics log over a whole session against the stand-in service: one line per
// request with method, host, path, status and time, curl's reason when no answer came,
// and never the session cookie, an upload token, a query string or a note's text.

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "diag/log.h"
#include "http/request_log.h"
#include "json/json_document.h"
#include "regex/regex_matcher.h"
#include "service_client/service_client_fixture.h"
#include "support/temp_dir.h"
#include "text/conversions.h"

namespace nivra::test {
namespace {

// A final newline adds no empty last line, and a last line without a newline is still returned.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Counts lines, not occurrences: a line holding the part twice adds 1.
int countContaining(const std::vector<std::string>& lines, const std::string& part) {
    int count = 0;
    for (const auto& line : lines) {
        count += line.find(part) != std::string::npos ? 1 : 0;
    }
    return count;
}

// Turns the log on into a fresh state folder for one test and off again after it.
class SessionLogTest : public ServiceClientTest {
protected:
    // Both variables must be set before the reopen that reads them, and the log is opened before
    // the base set-up, so whatever that logs lands in this test's file too.
    void SetUp() override {
        ::setenv("XDG_STATE_HOME", m_state.path().c_str(), 1);
        ::setenv("NIVRA_LOG", "debug", 1);
        diag::reopenFromEnvironment();
        ServiceClientTest::SetUp();
    }
    void TearDown() override {
        ::unsetenv("NIVRA_LOG");
        // NIVRA_LOG has to be gone before this reopen, or the log would stay on for the tests that
        // follow.
        diag::reopenFromEnvironment();
    }
    std::filesystem::path logFile() const { return m_state.path() / "nivra" / "nivra.log"; }

    TempDir m_state;
};

TEST_F(SessionLogTest, OneLinePerRequestAndNoSecretOrNoteText) {
    ASSERT_EQ(diag::logFilePath(), logFile().string());
    // English and Chinese words stand side by side so that a leak shows whichever part reaches the
    // log.
    const std::string noteText = "Secret draft 秘密的草稿 line two";
    const std::string title = "Private title 私人标题";

    std::string avatar;
    std::string nickname;
    m_client->fetchUserInfo(avatar, nickname);
    ASSERT_TRUE(m_client->listNotebooks().read);
    ASSERT_TRUE(m_client->listNotes("101").read);
    ASSERT_TRUE(m_client->getNoteContent("1001").has_value());
    EXPECT_EQ(m_client->saveNote("101", "1001", editorContent(noteText), utf8ToGbk(title)), 200);
    TempDir pictures;
    std::string fileName;
    const std::string url = m_client->uploadImage(
        utf8ToGbk(pictures.writeFile("picture.png", "\x89PNG not really").string()), fileName);
    ASSERT_FALSE(url.empty());
    // A request that gets no answer: a port nothing listens on.
    ServiceClient unreachable(ServiceAddresses{"http://127.0.0.1:1", "http://127.0.0.1:1"});
    EXPECT_EQ(unreachable.listNotebooks().status, 0);

    const std::string log = readFileBytes(logFile());
    const std::vector<std::string> lines = linesOf(log);
    ASSERT_FALSE(lines.empty());

    // One line for each request the stand-in received, with its method and path, and one for
    // the unreachable list.
    const auto received = server().requests();
    // The calls above make at least seven requests: user info, notebooks, notes, content, save,
    // the upload token and the picture itself.
    ASSERT_GE(received.size(), 7u);
    EXPECT_EQ(countContaining(lines, " http "), static_cast<int>(received.size()) + 1) << log;
    for (const auto& request : received) {
        // Without a question mark find gives npos and substr keeps the whole target.
        const std::string path = request.target.substr(0, request.target.find('?'));
        EXPECT_GE(countContaining(lines, "http " + request.method + " 127.0.0.1 " + path + " -> "),
                  1)
            << request.method << " " << path;
    }
    EXPECT_EQ(countContaining(lines, "http PUT 127.0.0.1 /author/notes/1001 -> 200 in "), 1) << log;
    EXPECT_EQ(countContaining(lines, "http GET 127.0.0.1 /upload_images/token.json -> 200"), 1)
        << log;
    EXPECT_EQ(countContaining(lines, "http POST 127.0.0.1 / -> 200"), 1) << log;
    // The arrow right after the path keeps /author/notebooks/101/notes from counting, and the
    // unreachable list has no 200.
    EXPECT_EQ(countContaining(lines, "/author/notebooks -> 200"), 1) << log;
    EXPECT_EQ(countContaining(lines, "-> no answer in "), 1) << log;
    EXPECT_EQ(countContaining(lines, "Failed to connect"), 1) << log;

    // Nothing the writer owns or the session depends on.
    ASSERT_FALSE(m_session.empty());
    // The session is held as name=value, and only the value is searched for. An empty string would
    // be found at position 0, which is why an empty session is ruled out first.
    const std::string sessionToken = m_session.substr(m_session.find('=') + 1);
    EXPECT_EQ(log.find(sessionToken), std::string::npos) << "the log holds the session token";
    const nlohmann::json state = server().state();
    for (const auto& [token, key] : state.at("upload_tokens").items()) {
        EXPECT_EQ(log.find(token), std::string::npos) << "the log holds an upload token";
    }
    // The GBK form is searched as well, because the program works with GBK strings and a leak
    // could keep that encoding.
    for (const std::string& text :
         {std::string("Secret draft"), std::string("秘密"), std::string("Private title"),
          std::string("私人"), utf8ToGbk("秘密的草稿")}) {
        EXPECT_EQ(log.find(text), std::string::npos) << "the log holds note text";
    }
    EXPECT_EQ(log.find('?'), std::string::npos) << "the log holds a query string";
    EXPECT_EQ(log.find("Cookie"), std::string::npos);

    struct stat info {};
    ASSERT_EQ(::stat(logFile().c_str(), &info), 0);
    // The mask drops the file type bits. The file is readable and writable by its owner alone; the
    // folder also needs the execute bit so that the owner can enter it.
    EXPECT_EQ(info.st_mode & 0777, 0600);
    ASSERT_EQ(::stat(logFile().parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700);
}

// A new state folder shows that nothing is created: a log opened here would leave a nivra folder
// in it. Values close to debug, such as DEBUG and 1, leave the log off.
TEST_F(SessionLogTest, OffUnlessAskedFor) {
    TempDir quiet;
    ::setenv("XDG_STATE_HOME", quiet.path().c_str(), 1);
    for (const char* setting : {"", "info", "DEBUG", "1"}) {
        SCOPED_TRACE(setting);
        ::setenv("NIVRA_LOG", setting, 1);
        diag::reopenFromEnvironment();
        EXPECT_FALSE(diag::debugEnabled());
        EXPECT_EQ(diag::logFilePath(), "");
        m_client->listNotebooks();
    }
    ::unsetenv("NIVRA_LOG");
    diag::reopenFromEnvironment();
    EXPECT_FALSE(diag::debugEnabled());
    EXPECT_FALSE(std::filesystem::exists(quiet.path() / "nivra"));
}

TEST_F(SessionLogTest, ParseAndPatternFailuresSayWhereNotWhat) {
    JsonDocument document;
    // The text is 25 bytes long and its string is never closed, so the error is reported one past
    // the end, at byte 26.
    EXPECT_FALSE(document.parse("{\"content\": \"hidden words"));
    EXPECT_FALSE(document.parse(""));
    RegexMatcher matcher;
    // The pattern has 9 characters, so offset 9 is its end, where the closing parenthesis is
    // missed.
    EXPECT_FALSE(matcher.execute("(unclosed", "subject words"));

    const std::string log = readFileBytes(logFile());
    EXPECT_NE(log.find("json: text of 25 bytes not read: syntax error at byte 26 of 25"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("json: text of 0 bytes not read: empty text"), std::string::npos) << log;
    EXPECT_NE(log.find("regex: pattern not compiled at offset 9: missing closing parenthesis"),
              std::string::npos)
        << log;
    for (const char* text : {"hidden", "subject", "unclosed"}) {
        EXPECT_EQ(log.find(text), std::string::npos) << text << " reached the log";
    }
}

TEST(LoggableAddress, KeepsHostAndPathOnly) {
    struct Case {
        const char* url;
        const char* expected;
    };
    // The second address loses user:pw@, port 8443, the query and the fragment, while the host
    // keeps its capital letter. An address without a path gets a slash, and an empty one becomes a
    // question mark.
    const Case kCases[] = {
        {"https://www.jianshu.com/author/notes/12", "www.jianshu.com /author/notes/12"},
        {"https://user:pw@Host.example:8443/a/b?token=x#frag", "Host.example /a/b"},
        {"http://127.0.0.1:5000/upload_images/token.json?filename=a.png",
         "127.0.0.1 /upload_images/token.json"},
        {"https://upload.example", "upload.example /"},
        {"", "?"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(loggableAddress(c.url), c.expected);
    }
}

}  // namespace
}  // namespace nivra::test
