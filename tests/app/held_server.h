#pragma once

// A local HTTP server on 127.0.0.1 that holds every answer until the test releases it, so a
// test can see what happens while a request is still waiting.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace nivra::test {

class HeldServer {
public:
    explicit HeldServer(std::string body);
    ~HeldServer();
    HeldServer(const HeldServer&) = delete;
    HeldServer& operator=(const HeldServer&) = delete;

    std::string url(const std::string& path) const;
    // Lets the held and all later answers go.
    void release();
    int requestsSeen() const { return m_requests; }

private:
    void serve();

    const std::string m_body;
    int m_listener = -1;
    int m_port = 0;
    std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_release = false;
    bool m_stop = false;
    std::atomic<int> m_requests{0};
    std::thread m_thread;
};

}  // namespace nivra::test
