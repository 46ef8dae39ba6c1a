/*
 * Checks how requests are retried, spaced out and limited in number at one time. Each request is a
 * callable handed to PoliteRequests, which calls it again after a failure worth retrying. Waits go
 * to a fake clock that records them and returns at once, so the tests compare the recorded
 * milliseconds instead of measuring time.
 */
#include <gtest/gtest.h>

#include <thread>

#include "backup/fake_clock.h"
#include "backup/polite_requests.h"

namespace nivra::backup {
namespace {

// Makes the burst so large that no burst pause is reached, which leaves just the retry waits in
// the clock's record.
Politeness noBursts() {
    Politeness politeness;
    politeness.burstSize = 1000000;
    return politeness;
}

// Answers with the given statuses in turn (the last one repeats) and counts the calls.
struct ScriptedServer {
    // Needs at least one entry: with none, size() - 1 would wrap around and the index would be out
    // of range.
    std::vector<Reply> replies;
    int calls = 0;
    Reply operator()() {
        const Reply& reply = replies[std::min<std::size_t>(calls, replies.size() - 1)];
        ++calls;
        return reply;
    }
};

struct RetryCase {
    const char* name;
    std::vector<Reply> replies;
    int expectedStatus;
    int expectedCalls;
    std::vector<long long> expectedWaits;
};

// The wait doubles from 1000 ms. Five attempts have four waits between them and none after the
// last. A Retry-After of 7 replaces the first wait with 7000, and 99999 is cut to 60000. Status 0
// means no answer came and is retried like a 503.
const RetryCase kRetryCases[] = {
    {"success at once", {{200, "ok", ""}}, 200, 1, {}},
    {"429 then 503 then success: growing waits",
     {{429, "", ""}, {503, "", ""}, {200, "", ""}},
     200,
     3,
     {1000, 2000}},
    {"no answer is retried too", {{0, "", ""}, {200, "", ""}}, 200, 2, {1000}},
    {"Retry-After asks for longer",
     {{429, "", "Content-Type: x\r\nretry-after: 7"}, {200, "", ""}},
     200,
     2,
     {7000}},
    {"Retry-After is capped", {{429, "", "Retry-After: 99999"}, {200, "", ""}}, 200, 2, {60000}},
    {"404 is final", {{404, "", ""}}, 404, 1, {}},
    {"401 is final", {{401, "", ""}}, 401, 1, {}},
    {"attempts run out", {{500, "", ""}}, 500, 5, {1000, 2000, 4000, 8000}},
};

TEST(PoliteRequests, RetriesOn429And5xxWithGrowingWaits) {
    for (const RetryCase& c : kRetryCases) {
        SCOPED_TRACE(c.name);
        FakeClock clock;
        std::atomic<bool> cancelled{false};
        PoliteRequests requests(noBursts(), clock, cancelled);
        ScriptedServer server{c.replies};
        // The lambda calls the server by reference, so its call count survives the retries.
        const Reply reply = requests.send([&] { return server(); });
        EXPECT_EQ(reply.status, c.expectedStatus);
        EXPECT_EQ(server.calls, c.expectedCalls);
        EXPECT_EQ(clock.waits(), c.expectedWaits);
    }
}

TEST(PoliteRequests, CancelledStopsRetrying) {
    FakeClock clock;
    std::atomic<bool> cancelled{false};
    PoliteRequests requests(noBursts(), clock, cancelled);
    int calls = 0;
    requests.send([&] {
        ++calls;
        // Set during the first call, whose 503 would otherwise be retried.
        cancelled = true;
        return Reply{503, "", ""};
    });
    EXPECT_EQ(calls, 1);
}

TEST(PoliteRequests, AtMostTwoInFlightAndAPauseAfterEachBurst) {
    FakeClock clock;
    std::atomic<bool> cancelled{false};
    Politeness politeness;
    politeness.burstSize = 10;
    politeness.burstPause = std::chrono::milliseconds(250);
    PoliteRequests requests(politeness, clock, cancelled);
    // Counts the callables running at this moment; most keeps the highest count seen by any
    // thread.
    std::atomic<int> inFlight{0};
    std::atomic<int> most{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10; ++i) {
                requests.send([&] {
                    const int now = ++inFlight;
                    int seen = most;
                    // Raises most to now without losing a higher value from another thread: a
                    // failed exchange reloads seen, and the loop ends once seen is at least now.
                    while (now > seen && !most.compare_exchange_weak(seen, now)) {
                    }
                    std::this_thread::yield();
                    --inFlight;
                    return Reply{200, "", ""};
                });
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // An upper bound, since the scheduler may never let two requests overlap.
    EXPECT_LE(most.load(), 2);
    // The sixth pause follows the last request, so a full burst is followed by a pause even when
    // nothing comes after it.
    EXPECT_EQ(clock.waits(), std::vector<long long>(6, 250));  // 60 requests, a pause every 10
}

// The header name matches in any letter case and the space after the colon is optional. The date
// form and a missing header both give -1.
TEST(RetryAfter, ReadsSecondsOnly) {
    EXPECT_EQ(retryAfterSeconds("Retry-After: 120"), 120);
    EXPECT_EQ(retryAfterSeconds("A: b\r\nRETRY-AFTER:3\r\n"), 3);
    EXPECT_EQ(retryAfterSeconds("Retry-After: Wed, 21 Oct 2015 07:28:00 GMT"), -1);
    EXPECT_EQ(retryAfterSeconds(""), -1);
}

}  // namespace
}  // namespace nivra::backup
