// One client used from several threads at once, as the list loaders, the save threads and the
// UI thread do: every request must carry the session, and every save must find its counter.

#include <atomic>
#include <thread>

#include "service_client/service_client_fixture.h"
#include "support/wait_until.h"
#include "text/conversions.h"

namespace nivra::test {
namespace {

TEST_F(ServiceClientTest, ReadsAndSavesFromSeveralThreadsKeepTheSession) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 8;
    ServiceData data;
    data.notebook(101, "日记");
    for (int t = 0; t < kThreads; ++t) {
        data.note(1000 + t, 101, "note " + std::to_string(t), "", 0);
    }
    server().putState(data.json());
    // Every authoring answer sets a cookie of its own, so every request also writes the text.
    server().addFault({{"path_prefix", "/author/"}, {"set_cookie", "seen=s{n}; path=/"}});
    restart();

    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const std::string noteId = std::to_string(1000 + t);
            for (int round = 0; round < kRounds; ++round) {
                const std::vector<ListedNote> list = m_client->listNotes("101").entries;
                const std::string content =
                    "thread " + std::to_string(t) + " round " + std::to_string(round);
                const int status = m_client->saveNote("101", noteId, content, "title");
                const auto read = m_client->getNoteContent(noteId);
                std::string avatar, nickname;
                m_client->fetchUserInfo(avatar, nickname);
                if (list.size() != kThreads || status != 200 || read != content ||
                    gbkToUtf8(nickname) != "演示用户") {
                    ++failures;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures.load(), 0);

    const std::string session = cookieValue({{"Cookie", m_session}}, "session_token");
    const auto received = server().requests();
    EXPECT_EQ(received.size(), static_cast<std::size_t>(kThreads * kRounds * 5));
    int withoutSession = 0;
    for (const auto& request : received) {
        withoutSession += cookieValue(request.headers, "session_token") == session ? 0 : 1;
    }
    EXPECT_EQ(withoutSession, 0);
    const HeaderList last = {{"Cookie", m_client->cookieText()}};
    EXPECT_TRUE(cookieValue(last, "session_token") == session);
    EXPECT_EQ(cookieValue(last, "seen").substr(0, 1), "s");
}

// A request held by the stand-in until another request or a new session has come and gone: what
// it brings back must change only its own cookies, and only in the session it started in.
class HeldRequest {
public:
    // Starts a note-content read that the stand-in answers after `holdMs`, with `setCookie`.
    HeldRequest(ServiceClient& client, StandInServer& server, const std::string& setCookie) {
        server.addFault({{"path", "/author/notes/1001/content"},
                         {"times", 1},
                         {"delay_ms", 1500},
                         {"set_cookie", setCookie}});
        m_thread = std::thread([&client] { client.getNoteContent("1001"); });
        // The request has reached the stand-in before the test goes on.
        const bool arrived = waitUntil(
            [&] {
                for (const auto& request : server.requests()) {
                    if (request.target == "/author/notes/1001/content") {
                        return true;
                    }
                }
                return false;
            },
            std::chrono::seconds(30));
        EXPECT_TRUE(arrived);
    }
    void finish() { m_thread.join(); }

private:
    std::thread m_thread;
};

TEST_F(ServiceClientTest, OverlappingRequestsKeepEachOthersCookieChanges) {
    HeldRequest slow(*m_client, server(), "slow=1; path=/");
    server().addFault(
        {{"path", "/author/notebooks"}, {"times", 1}, {"set_cookie", "fast=2; path=/"}});
    m_client->listNotebooks();
    EXPECT_EQ(cookieValue({{"Cookie", m_client->cookieText()}}, "fast"), "2");
    slow.finish();
    const HeaderList after = {{"Cookie", m_client->cookieText()}};
    EXPECT_EQ(cookieValue(after, "fast"), "2") << "the slow answer wrote back an old text";
    EXPECT_EQ(cookieValue(after, "slow"), "1");
    EXPECT_EQ(cookieValue(after, "session_token"),
              cookieValue({{"Cookie", m_session}}, "session_token"));
}

TEST_F(ServiceClientTest, ARequestFromBeforeANewSessionChangesNothingOfIt) {
    const std::string second = server().sessionCookie("demo");
    ASSERT_NE(second, m_session);
    const struct {
        const char* name;
        std::string setCookie;
    } kCases[] = {
        {"renewal of the old session", "session_token=renewed-old; path=/"},
        {"removal", "session_token=deleted; path=/"},
        {"a cookie of its own", "late=1; path=/"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        restart();
        HeldRequest old(*m_client, server(), c.setCookie);
        m_client->setCookie(second);  // signed in again meanwhile
        old.finish();
        EXPECT_TRUE(m_client->cookieText() == second) << "the new session's cookie text changed";
    }
    restart();
    HeldRequest old(*m_client, server(), "late=1; path=/");
    m_client->setCookie("");  // signed out meanwhile: nothing comes back either
    old.finish();
    EXPECT_TRUE(m_client->cookieText().empty());
}

}  // namespace
}  // namespace nivra::test
