#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

#include "backup/polite_requests.h"

namespace nivra::backup {

// Records each wait and returns at once, so retry and burst waits cost no time in tests.
class FakeClock final : public Clock {
public:
    void wait(std::chrono::milliseconds duration, const std::atomic<bool>&) override {
        std::lock_guard lock(m_mutex);
        m_waits.push_back(duration.count());
    }
    std::vector<long long> waits() const {
        std::lock_guard lock(m_mutex);
        return m_waits;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<long long> m_waits;
};

}  // namespace nivra::backup
