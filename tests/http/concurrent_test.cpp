/*
 * Four threads share one test server; each sends /cookies, which merges answered cookies into its
 * text, then /echo, which must report exactly that text, so any mix-up between simultaneous
 * requests leaves the final count short.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "http/http_request.h"
#include "http/http_test_server.h"

namespace nivra {
namespace {

// Requests from several threads at once, each with its own cookie text.
TEST(ConcurrentRequests, EachThreadGetsItsOwnAnswers) {
    test::HttpTestServer server;
    constexpr int kThreads = 4;
    constexpr int kRequests = 8;
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it while earlier threads are already
        // running. The server and the counter are captured by reference, which holds because the
        // threads are joined before either goes out of scope.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRequests; ++i) {
                const std::string own = "user=" + std::to_string(t) + "-" + std::to_string(i);
                std::string cookie = own;
                const HttpResponse merged =
                    httpRequest(server.url("/cookies"), {.cookieText = &cookie});
                const HttpResponse echo = httpRequest(server.url("/echo"), {.cookieText = &cookie});
                const auto sent = test::echoedHeader(test::parseEcho(echo.body), "Cookie");
                if (merged.status == 200 && cookie == "sid=fresh; theme=dark; " + own &&
                    sent == cookie) {
                    ++good;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(good.load(), kThreads * kRequests);
}

}  // namespace
}  // namespace nivra
