// Cookies that answers set, and a service that is down, slow or answers garbage.

#include "service_client/service_client_fixture.h"
#include "support/temp_dir.h"
#include "text/conversions.h"

namespace nivra::test {
namespace {

// `rule` picks the answer that will carry the cookie, and `call` is the operation that receives
// that answer.
struct CookieCase {
    const char* name;
    nlohmann::json rule;
    std::function<void(ServiceClient&)> call;
};

void listNotebooks(ServiceClient& client) {
    client.listNotebooks();
}

// Each case lets a different answer set a cookie, a refused save among them, and then looks for it
// in two later requests beside the unchanged session cookie.
TEST_F(ServiceClientTest, CookiesSetByAnyAnswerReachLaterRequests) {
    TempDir folder;
    const auto image = folder.writeFile("a.png", "PNG");
    const std::vector<CookieCase> cases = {
        {"home page",
         {{"path", "/"}},
         [](ServiceClient& c) {
             std::string a, n;
             c.fetchUserInfo(a, n);
         }},
        {"note list read by a save",
         {{"path", "/author/notebooks/101/notes"}},
         [](ServiceClient& c) { c.saveNote("101", "1001", "x", "x"); }},
        {"refused save",
         {{"path", "/author/notes/1002"}, {"status", 409}},
         [](ServiceClient& c) { c.saveNote("101", "1002", "x", "x"); }},
        {"note content",
         {{"path", "/author/notes/1001/content"}},
         [](ServiceClient& c) { c.getNoteContent("1001"); }},
        {"delete",
         {{"path", "/author/notes/1002/soft_destroy"}},
         [](ServiceClient& c) { c.deleteNote("1002"); }},
        {"upload token",
         {{"path", "/upload_images/token.json"}},
         [&image](ServiceClient& c) {
             std::string name;
             c.uploadImage(image.string(), name);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        server().clearFaults();
        auto rule = c.rule;
        // Only the leading "r" is compared below, so the check does not depend on what takes the
        // place of {n}.
        rule["set_cookie"] = "fresh=r{n}; path=/";
        server().addFault(rule);
        c.call(*m_client);
        // The requests of the call itself may have left before the cookie arrived, so only the two
        // listings are checked.
        server().clearRequests();
        listNotebooks(*m_client);
        listNotebooks(*m_client);
        for (const auto& request : server().requests()) {
            EXPECT_EQ(cookieValue(request.headers, "fresh").substr(0, 1), "r");
            // Compared inside EXPECT_TRUE so that a failure does not print the session values.
            EXPECT_TRUE(cookieValue(request.headers, "session_token") ==
                        cookieValue({{"Cookie", m_session}}, "session_token"));
        }
    }
}

// Five requests are expected: the notebooks, whose answer renames the user; the notes, which send
// "renamed" and get "deleted"; the upload token, sent without that cookie; the upload to the
// storage, with no cookies at all; and the notebooks again, with the session cookie alone, so the
// storage's own cookie was not taken over.
TEST_F(ServiceClientTest, CookieUpdatesReplaceAndDeleteButTheStorageIsNotTheService) {
    TempDir folder;
    const auto image = folder.writeFile("a.png", "PNG");
    server().addFault(
        {{"path", "/author/notebooks"}, {"times", 1}, {"set_cookie", "signed_in_user=renamed"}});
    server().addFault({{"path", "/author/notebooks/101/notes"},
                       {"times", 1},
                       {"set_cookie", "signed_in_user=deleted; path=/"}});
    server().addFault({{"server", "storage"}, {"path", "/"}, {"set_cookie", "storage_cookie=1"}});

    listNotebooks(*m_client);
    m_client->listNotes("101");
    std::string name;
    EXPECT_NE(m_client->uploadImage(image.string(), name), "");
    listNotebooks(*m_client);

    const auto received = server().requests();
    // Stops the test here, as the lines below index up to received[4].
    ASSERT_EQ(received.size(), 5u);
    EXPECT_EQ(cookieValue(received[1].headers, "signed_in_user"), "renamed");
    EXPECT_EQ(cookieNames(received[2].headers).count("signed_in_user"), 0u);
    EXPECT_TRUE(cookieNames(received[3].headers).empty()) << "a cookie was sent to the storage";
    EXPECT_EQ(cookieNames(received[4].headers), (std::set<std::string>{"session_token"}));
}

struct BrokenCase {
    const char* name;
    nlohmann::json rule;  // applied to every path of the service
    bool storageToo;      // and of the storage
    int status;           // expected of the writes; -1: whatever the transport makes of it
};

// Every operation against a broken service gives its empty result and returns.
void expectEmptyResults(ServiceClient& client, const std::filesystem::path& image, int status) {
    // Starting from "old" shows that a failed call empties both values and does not merely leave
    // them alone.
    std::string avatar = "old", nickname = "old";
    client.fetchUserInfo(avatar, nickname);
    EXPECT_EQ(avatar, "");
    EXPECT_EQ(nickname, "");
    EXPECT_TRUE(client.listNotebooks().entries.empty());
    EXPECT_TRUE(client.listNotes("101").entries.empty());
    EXPECT_FALSE(client.getNoteContent("1001").has_value());
    const int statuses[] = {client.saveNote("101", "1001", "x", "x"), client.createNotebook("x"),
                            client.deleteNotebook("101"), client.createNote("x", "101"),
                            client.deleteNote("1001")};
    for (const int received : statuses) {
        // 0 is a real expectation, the status when no answer came, so only a negative value means
        // "anything but 200".
        if (status >= 0) {
            EXPECT_EQ(received, status);
        } else {
            EXPECT_NE(received, 200);
        }
    }
    std::string name;
    EXPECT_EQ(client.uploadImage(image.string(), name), "");
}

// The same operations run against each kind of broken answer. The writes report the status
// received even when the body is unreadable, so garbage still gives 200, while the reads come back
// empty.
TEST_F(ServiceClientTest, BrokenAnswersGiveEmptyResults) {
    TempDir folder;
    const auto image = folder.writeFile("a.png", "PNG");
    const std::string elsewhere = server().uploadUrl() + "/elsewhere";
    const std::vector<BrokenCase> cases = {
        {"connection closed without an answer", {{"close", true}}, true, 0},
        {"server error", {{"status", 500}, {"body", "<html>500</html>"}}, true, 500},
        {"garbage", {{"body", "\x01\x02garbage{[\""}}, true, 200},
        {"truncated", {{"truncate", true}}, true, -1},
        {"very large", {{"large_bytes", 4 * 1024 * 1024}}, true, 200},
        {"redirect to another host", {{"redirect", elsewhere}}, false, 404},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server().clearFaults();
        server().clearRequests();
        auto rule = c.rule;
        rule["path_prefix"] = "/";
        server().addFault(rule);
        // The redirect rule is kept off the storage because the storage is its target: there it
        // would redirect /elsewhere to itself.
        if (c.storageToo) {
            rule["server"] = "storage";
            server().addFault(rule);
        }
        expectEmptyResults(*m_client, image, c.status);
        for (const auto& request : server().requests()) {
            if (request.server == "storage" && request.target == "/elsewhere") {
                EXPECT_TRUE(cookieNames(request.headers).empty()) << "cookie sent to another host";
            }
        }
    }
}

TEST_F(ServiceClientTest, AServiceThatIsDownGivesEmptyResults) {
    TempDir folder;
    const auto image = folder.writeFile("a.png", "PNG");
    // A server of its own, so that stopping it leaves the shared one running. Its addresses are
    // taken while it is still up.
    StandInServer stopped;
    ServiceClient client({stopped.baseUrl(), stopped.uploadUrl()});
    stopped.stop();
    client.setCookie(m_session);
    expectEmptyResults(client, image, 0);
}

// Each limit ends its fault: silence by the stall limit, a trickle by the overall limit, a
// flood by the answer cap. The limits come short through the client's connection settings.
TEST_F(ServiceClientTest, EachLimitEndsItsFaultAndTheNextRequestWorks) {
    // The cap is 1 MiB, 1048576 bytes. The silent fault waits 60 seconds, far past the 2 second
    // stall limit. The trickle's 20 ms steps never reach that limit, so the 6 second overall limit
    // has to end it.
    const RequestLimits limits{
        .connectMs = 5000, .stallMs = 2000, .totalMs = 6000, .maxAnswerBytes = 1 << 20};
    ServiceClient client(addresses(), {.limits = limits});
    client.setCookie(m_session);
    const std::pair<const char*, nlohmann::json> kFaults[] = {
        {"silent", {{"delay_ms", 60000}}},
        {"trickling", {{"body", std::string(2000, ' ') + "{\"content\":\"x\"}"}, {"drip_ms", 20}}},
        {"over the cap", {{"large_bytes", (1 << 20) + 1}}},
        {"announced over the cap", {{"body", std::string((1 << 20) + 10, ' ')}}},
    };
    for (const auto& [name, fault] : kFaults) {
        SCOPED_TRACE(name);
        server().clearFaults();
        auto rule = fault;
        rule["path"] = "/author/notes/1001/content";
        // The rule serves one request only, so the second read below gets a normal answer and
        // shows that the client still works after a broken-off transfer.
        rule["times"] = 1;
        server().addFault(rule);
        // Without the limit each fault would end in a readable answer, long after.
        EXPECT_FALSE(client.getNoteContent("1001").has_value());
        EXPECT_TRUE(client.getNoteContent("1001").has_value());
    }
    // An answer just within the cap is read whole.
    server().clearFaults();
    // The JSON around the text takes 14 bytes, so the body is 1048556 + 14 = 1048570 bytes, 6
    // below the cap.
    server().addFault({{"path", "/author/notes/1001/content"},
                       {"body", "{\"content\":\"" + std::string((1 << 20) - 20, 'y') + "\"}"}});
    const auto content = client.getNoteContent("1001");
    ASSERT_TRUE(content.has_value());
    EXPECT_EQ(content->size(), (1u << 20) - 20);
}

}  // namespace
}  // namespace nivra::test
