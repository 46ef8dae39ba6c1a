// One client used from several threads at once, as the list loaders, the save threads and the
// UI thread do: every request must carry the session, and every save must find its counter.

#include <atomic>
#include <thread>

#include "service_client/service_client_fixture.h"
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
                std::vector<std::string> list;
                m_client->listNotes("101", list);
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

}  // namespace
}  // namespace nivra::test
