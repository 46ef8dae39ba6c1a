#pragma once

#include <chrono>
#include <thread>

namespace nivra::test {

// Checks the condition until it holds or the timeout has passed; true when it held. Checks at
// least once, and once more at the deadline, so a slow machine only makes a failure slower.
template <typename Condition>
bool waitUntil(Condition&& condition, std::chrono::milliseconds timeout,
               std::chrono::milliseconds interval = std::chrono::milliseconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (condition()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return condition();
        }
        std::this_thread::sleep_for(interval);
    }
}

}  // namespace nivra::test
