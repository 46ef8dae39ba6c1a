#pragma once

// Requests made the way a guest should: at most a few at once, a pause after each burst, and
// growing waits before retrying an answer that says "too many" (429) or a server fault (5xx).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

namespace nivra::backup {

// The waits of the retries and bursts. Tests give one that only records, so nothing sleeps.
class Clock {
public:
    virtual ~Clock() = default;
    // Returns after `duration`, or earlier once `cancelled` is set.
    virtual void wait(std::chrono::milliseconds duration, const std::atomic<bool>& cancelled) = 0;
};

// Waits in real time, looking at the cancel flag every few tens of milliseconds.
class SteadyClock final : public Clock {
public:
    void wait(std::chrono::milliseconds duration, const std::atomic<bool>& cancelled) override;
};

struct Politeness {
    int maxInFlight = 2;
    int burstSize = 32;  // requests between two pauses
    std::chrono::milliseconds burstPause{250};
    int attempts = 5;                                // of one request, the first included
    std::chrono::milliseconds firstRetryWait{1000};  // doubled before each further retry
    std::chrono::milliseconds longestWait{60000};    // also caps a Retry-After the server asks
};

struct Reply {
    int status = 0;  // 0: no answer
    std::string body;
    std::string headers;  // "Name: value" lines joined by "\r\n"
};

bool isSuccess(int status);
// No answer, 429 and 5xx are worth another try; other answers are final.
bool isRetryable(int status);
// Seconds of a "Retry-After: <seconds>" header line; -1 when there is none or it is a date.
int retryAfterSeconds(const std::string& headers);

// Shared by every thread of one backup run. Thread-safe.
class PoliteRequests {
public:
    PoliteRequests(Politeness politeness, Clock& clock, const std::atomic<bool>& cancelled)
        : m_politeness(politeness), m_clock(clock), m_cancelled(cancelled) {}

    // Sends (calls `send`, which makes one request) until the answer succeeds, is final, the
    // attempts are spent or the run is cancelled; gives the last answer (status 0 when cancelled
    // before any answer).
    Reply send(const std::function<Reply()>& send);

private:
    void enter();
    void leave();

    const Politeness m_politeness;
    Clock& m_clock;
    const std::atomic<bool>& m_cancelled;
    std::mutex m_mutex;
    std::condition_variable m_slotFree;
    int m_inFlight = 0;
    int m_sinceBurstPause = 0;
};

}  // namespace nivra::backup
