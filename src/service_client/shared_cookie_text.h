#pragma once

// The cookie text of a ServiceClient, shared by the requests of every thread. A request reads
// it when it starts and replaces it when it ends; the lock is held only for the copy, never
// during the network call, so when two requests overlap the later replacement wins.

#include <mutex>
#include <string>
#include <string_view>

namespace nivra {

class SharedCookieText {
public:
    SharedCookieText() = default;
    SharedCookieText(const SharedCookieText& other) : m_text(other.read()) {}
    SharedCookieText& operator=(const SharedCookieText& other) {
        if (this != &other) {
            replace(other.read());
        }
        return *this;
    }

    std::string read() const {
        std::lock_guard lock(m_mutex);
        return m_text;
    }
    void replace(std::string text) {
        std::lock_guard lock(m_mutex);
        m_text = std::move(text);
    }

private:
    mutable std::mutex m_mutex;
    std::string m_text;
};

}  // namespace nivra
