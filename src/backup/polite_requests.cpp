/*
 * Throttles and repeats requests that callers hand in as functions. Each attempt in send passes
 * enter, which takes a slot and may pause at the end of a burst, then runs the function, then
 * passes leave, which frees the slot. The status of the answer decides whether send stops or waits
 * for another attempt, and its headers may lengthen that wait. The slot and burst counters are
 * shared by the threads and change only under the mutex.
 */
#include "backup/polite_requests.h"

#include <algorithm>
#include <charconv>
#include <thread>

#include <cctype>

namespace nivra::backup {

void SteadyClock::wait(std::chrono::milliseconds duration, const std::atomic<bool>& cancelled) {
    const auto deadline = std::chrono::steady_clock::now() + duration;
    while (!cancelled && std::chrono::steady_clock::now() < deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Short slices let a cancel be noticed after about 50 ms; the lower bound covers a
        // deadline that passes between the two clock readings.
        std::this_thread::sleep_for(
            std::clamp(left, std::chrono::milliseconds(0), std::chrono::milliseconds(50)));
    }
}

bool isSuccess(int status) {
    return status >= 200 && status < 300;
}

bool isRetryable(int status) {
    return status == 0 || status == 429 || (status >= 500 && status < 600);
}

int retryAfterSeconds(const std::string& headers) {
    std::size_t start = 0;
    while (start < headers.size()) {
        std::size_t end = headers.find("\r\n", start);
        if (end == std::string::npos) {
            end = headers.size();
        }
        const std::string_view line(headers.data() + start, end - start);
        constexpr std::string_view kName = "retry-after:";
        if (line.size() > kName.size()) {
            std::string head(line.substr(0, kName.size()));
            std::transform(head.begin(), head.end(), head.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            if (head == kName) {
                std::string_view value = line.substr(kName.size());
                while (!value.empty() && value.front() == ' ')
                    value.remove_prefix(1);
                int seconds = -1;
                // Reads leading digits: "120" gives 120, while a date fails to parse and gives -1.
                const auto [rest, error] =
                    std::from_chars(value.data(), value.data() + value.size(), seconds);
                return error == std::errc() && seconds >= 0 ? seconds : -1;
            }
        }
        start = end + 2;
    }
    return -1;
}

void PoliteRequests::enter() {
    bool pause = false;
    {
        std::unique_lock lock(m_mutex);
        m_slotFree.wait(lock, [this] { return m_inFlight < m_politeness.maxInFlight; });
        ++m_inFlight;
        if (++m_sinceBurstPause >= m_politeness.burstSize) {
            m_sinceBurstPause = 0;
            pause = true;
        }
    }
    // The request that ends a burst waits while holding its slot, which holds the others back too.
    if (pause) {
        // Waits outside the lock, so that other requests can still leave meanwhile.
        m_clock.wait(m_politeness.burstPause, m_cancelled);
    }
}

void PoliteRequests::leave() {
    {
        std::lock_guard lock(m_mutex);
        --m_inFlight;
    }
    m_slotFree.notify_one();
}

Reply PoliteRequests::send(const std::function<Reply()>& sendOnce) {
    Reply reply;
    std::chrono::milliseconds wait = m_politeness.firstRetryWait;
    for (int attempt = 1; attempt <= m_politeness.attempts && !m_cancelled; ++attempt) {
        enter();
        reply = sendOnce();
        leave();
        if (isSuccess(reply.status) || !isRetryable(reply.status) ||
            attempt == m_politeness.attempts) {
            break;
        }
        std::chrono::milliseconds pause = wait;
        const int asked = retryAfterSeconds(reply.headers);
        if (asked >= 0) {
            // With the default settings our own waits are 1, 2, 4 and 8 s. A server asking for 30
            // s after the first attempt gets 30 s, one asking for 120 s gets the 60 s cap below.
            // The 64-bit product cannot overflow.
            pause = std::max(pause, std::chrono::milliseconds(std::int64_t{asked} * 1000));
        }
        m_clock.wait(std::min(pause, m_politeness.longestWait), m_cancelled);
        wait = std::min(wait * 2, m_politeness.longestWait);
    }
    return reply;
}

}  // namespace nivra::backup
