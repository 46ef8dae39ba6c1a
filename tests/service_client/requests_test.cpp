// Every operation's requests as the service receives them: method, path, headers in order and
// body bytes.

#include <functional>

#include "service_client/service_client_fixture.h"
#include "text/conversions.h"

namespace nivra::test {
namespace {

// Compared character for character in each wire case through serviceHeaders.
constexpr const char* kUserAgent = "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";

struct ExpectedRequest {
    std::string method;
    std::string target;
    HeaderList headers;  // as clientHeaders gives them, with the address of Referer left out
    std::string body;    // bytes on the wire (UTF-8)
};

// Headers of a service request with the header text `lines` (already capitalised).
HeaderList serviceHeaders(const HeaderList& lines, bool formContentType = false) {
    // "<session>" is the placeholder clientHeaders writes for a cookie equal to the session's, so
    // the expectation needs no real value.
    HeaderList headers = {{"Cookie", "<session>"}};
    headers.insert(headers.end(), lines.begin(), lines.end());
    // A request without header lines of its own is expected to carry the general Accept; one with
    // lines brings its own Accept in them.
    if (lines.empty()) {
        headers.emplace_back("Accept", "*/*");
    }
    headers.emplace_back("Referer", "");
    headers.emplace_back("Accept-Language", "zh-cn");
    headers.emplace_back("User-Agent", kUserAgent);
    // This Content-Type comes last, after User-Agent, while the JSON one is part of lines and so
    // stands before Referer. The order matters because the lists are compared as sequences.
    if (formContentType) {
        headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
    }
    return headers;
}

const HeaderList kJsonLines = {{"Accept", "application/json"},
                               {"Content-Type", "application/json; charset=UTF-8"}};
// For the soft_destroy posts, which have no body; their Content-Type comes from the
// formContentType flag instead.
const HeaderList kAcceptJson = {{"Accept", "application/json"}};

// requests lists what one call must send, in order; an operation may need more than one.
struct WireCase {
    const char* name;
    std::function<void(ServiceClient&)> call;
    std::vector<ExpectedRequest> requests;
};

// saveNote is the case with two requests: it first reads the notebook's list to find the counter,
// 7 in the default data, then sends the PUT with 8. Texts go in as GBK and are expected as UTF-8
// in the body, so these cases also cover the conversion.
TEST_F(ServiceClientTest, SendsEachOperationsRequestsExactly) {
    const std::vector<WireCase> cases = {
        {"fetchUserInfo",
         [](ServiceClient& c) {
             std::string avatar, nickname;
             c.fetchUserInfo(avatar, nickname);
         },
         {{"GET", "/", serviceHeaders({}), ""}}},
        {"listNotebooks",
         [](ServiceClient& c) { c.listNotebooks(); },
         {{"GET", "/author/notebooks", serviceHeaders({}), ""}}},
        {"listNotes",
         [](ServiceClient& c) { c.listNotes("101"); },
         {{"GET", "/author/notebooks/101/notes", serviceHeaders({}), ""}}},
        {"getNoteContent",
         [](ServiceClient& c) { c.getNoteContent("1001"); },
         {{"GET", "/author/notes/1001/content", serviceHeaders({}), ""}}},
        {"saveNote",
         [](ServiceClient& c) { c.saveNote("101", "1001", utf8ToGbk("正文"), utf8ToGbk("标题")); },
         {{"GET", "/author/notebooks/101/notes", serviceHeaders({}), ""},
          {"PUT", "/author/notes/1001", serviceHeaders(kJsonLines),
           R"({"id":"1001","autosave_control":8,"title":"标题","content":"正文"})"}}},
        {"createNotebook",
         [](ServiceClient& c) { c.createNotebook(utf8ToGbk("新文集")); },
         {{"POST", "/author/notebooks", serviceHeaders(kJsonLines), R"({"name":"新文集"})"}}},
        {"deleteNotebook",
         [](ServiceClient& c) { c.deleteNotebook("102"); },
         {{"POST", "/author/notebooks/102/soft_destroy", serviceHeaders(kAcceptJson, true), ""}}},
        {"createNote",
         [](ServiceClient& c) { c.createNote(utf8ToGbk("新文章"), "101"); },
         {{"POST", "/author/notes", serviceHeaders(kJsonLines),
           R"({"notebook_id":"101","title":"新文章","at_bottom":true})"}}},
        {"deleteNote",
         [](ServiceClient& c) { c.deleteNote("1002"); },
         {{"POST", "/author/notes/1002/soft_destroy", serviceHeaders(kAcceptJson, true), ""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the record so that only this case's requests are counted. It does not put the
        // stored data back, so the cases share one state: a second save of note 1001 in the table
        // could not count on finding counter 7.
        restart();
        c.call(*m_client);
        const auto received = server().requests();
        // Stops here on a different count, because the loop indexes the expected requests by the
        // received ones.
        ASSERT_EQ(received.size(), c.requests.size());
        for (std::size_t i = 0; i < received.size(); ++i) {
            const auto& expected = c.requests[i];
            EXPECT_EQ(received[i].server, "service");
            EXPECT_EQ(received[i].method, expected.method);
            EXPECT_EQ(received[i].target, expected.target);
            HeaderList headers = expected.headers;
            for (auto& [name, value] : headers) {
                // Each request is expected to name its own full address as Referer, so for
                // listNotebooks it is the base URL followed by /author/notebooks.
                if (name == "Referer") {
                    value = server().baseUrl() + expected.target;
                }
            }
            EXPECT_EQ(clientHeaders(received[i].headers, m_session), headers);
            EXPECT_EQ(received[i].body, expected.body);
        }
    }
}

// A separate client is needed, since SetUp has already given m_client its cookie. The request
// still goes out, exactly once, and the empty list comes from the answer to it.
TEST_F(ServiceClientTest, RequestsBeforeSetCookieCarryNoCookie) {
    ServiceClient fresh(addresses());
    EXPECT_TRUE(fresh.listNotebooks().entries.empty());
    const auto received = server().requests();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_TRUE(cookieNames(received[0].headers).empty());
}

}  // namespace
}  // namespace nivra::test

namespace nivra::test {
namespace {

// An id that is not a plain number never reaches an address or a body: each call refuses it
// before anything is sent, whatever it would have done to the path or the JSON.
TEST_F(ServiceClientTest, IdsThatAreNoPlainNumberAreRefusedBeforeSending) {
    // The last entry has 20 digits, one more than the longest id accepted below. The full-width
    // digits look like a number but are not ASCII digits.
    const std::string kBadIds[] = {
        "",
        "12a",
        "../101",
        "101/../102",
        "1%2F2",
        "-1",
        "1 2",
        " 101",
        "1\"}",
        "1\\",
        "101?x=1",
        "101#x",
        "1\n2",
        "+1",
        "0x10",
        "１０１",
        "12345678901234567890",
    };
    for (const std::string& raw : kBadIds) {
        // The client takes program text, so the full-width digits reach it as GBK bytes.
        const std::string id = utf8ToGbk(raw);
        SCOPED_TRACE(raw);
        // Status 0 stands for no answer at all, which keeps a refusal apart from any HTTP status.
        EXPECT_EQ(m_client->listNotes(id).status, 0);
        EXPECT_FALSE(m_client->getNoteContent(id).has_value());
        // The two saves put the bad id in one place and a good id in the other, so each argument
        // is shown to be checked by itself.
        EXPECT_EQ(m_client->saveNote(id, "1001", "x", "x"), 0);
        EXPECT_EQ(m_client->saveNote("101", id, "x", "x"), 0);
        EXPECT_EQ(m_client->deleteNotebook(id), 0);
        EXPECT_EQ(m_client->createNote("x", id), 0);
        EXPECT_EQ(m_client->deleteNote(id), 0);
    }
    // One check after the loop covers all the calls above, because nothing in the loop empties the
    // record.
    EXPECT_TRUE(server().requests().empty());

    // The longest and shortest ids the rule takes are asked for.
    for (const char* good : {"0", "101", "1234567890123456789"}) {
        // Only the refusal is tested here: whatever HTTP status comes back will do, so the
        // notebooks need not exist.
        EXPECT_NE(m_client->listNotes(good).status, 0) << good;
    }
}

}  // namespace
}  // namespace nivra::test
