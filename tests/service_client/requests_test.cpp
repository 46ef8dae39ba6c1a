// Every operation's requests as the service receives them: method, path, headers in order and
// body bytes.

#include <functional>

#include "service_client/service_client_fixture.h"
#include "text/conversions.h"

namespace nivra::test {
namespace {

constexpr const char* kUserAgent = "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";

struct ExpectedRequest {
    std::string method;
    std::string target;
    HeaderList headers;  // as clientHeaders gives them, with the address of Referer left out
    std::string body;    // bytes on the wire (UTF-8)
};

// Headers of a service request with the header text `lines` (already capitalised).
HeaderList serviceHeaders(const HeaderList& lines, bool formContentType = false) {
    HeaderList headers = {{"Cookie", "<session>"}};
    headers.insert(headers.end(), lines.begin(), lines.end());
    if (lines.empty()) {
        headers.emplace_back("Accept", "*/*");
    }
    headers.emplace_back("Referer", "");
    headers.emplace_back("Accept-Language", "zh-cn");
    headers.emplace_back("User-Agent", kUserAgent);
    if (formContentType) {
        headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
    }
    return headers;
}

const HeaderList kJsonLines = {{"Accept", "application/json"},
                               {"Content-Type", "application/json; charset=UTF-8"}};
const HeaderList kAcceptJson = {{"Accept", "application/json"}};

struct WireCase {
    const char* name;
    std::function<void(ServiceClient&)> call;
    std::vector<ExpectedRequest> requests;
};

TEST_F(ServiceClientTest, SendsEachOperationsRequestsExactly) {
    const std::vector<WireCase> cases = {
        {"fetchUserInfo",
         [](ServiceClient& c) {
             std::string avatar, nickname;
             c.fetchUserInfo(avatar, nickname);
         },
         {{"GET", "/", serviceHeaders({}), ""}}},
        {"listNotebooks",
         [](ServiceClient& c) {
             std::vector<std::string> list;
             c.listNotebooks(list);
         },
         {{"GET", "/author/notebooks", serviceHeaders({}), ""}}},
        {"listNotes",
         [](ServiceClient& c) {
             std::vector<std::string> list;
             c.listNotes("101", list);
         },
         {{"GET", "/author/notebooks/101/notes", serviceHeaders({}), ""}}},
        {"listNotes with an empty id",
         [](ServiceClient& c) {
             std::vector<std::string> list;
             c.listNotes("", list);
         },
         {{"GET", "/author/notebooks//notes", serviceHeaders({}), ""}}},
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
        restart();
        c.call(*m_client);
        const auto received = server().requests();
        ASSERT_EQ(received.size(), c.requests.size());
        for (std::size_t i = 0; i < received.size(); ++i) {
            const auto& expected = c.requests[i];
            EXPECT_EQ(received[i].server, "service");
            EXPECT_EQ(received[i].method, expected.method);
            EXPECT_EQ(received[i].target, expected.target);
            HeaderList headers = expected.headers;
            for (auto& [name, value] : headers) {
                if (name == "Referer") {
                    value = server().baseUrl() + expected.target;
                }
            }
            EXPECT_EQ(clientHeaders(received[i].headers, m_session), headers);
            EXPECT_EQ(received[i].body, expected.body);
        }
    }
}

TEST_F(ServiceClientTest, RequestsBeforeSetCookieCarryNoCookie) {
    ServiceClient fresh(addresses());
    std::vector<std::string> list;
    fresh.listNotebooks(list);
    EXPECT_TRUE(list.empty());
    const auto received = server().requests();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_TRUE(cookieNames(received[0].headers).empty());
}

}  // namespace
}  // namespace nivra::test
