#pragma once

// The cookie text of a ServiceClient, shared by the requests of every thread. A request takes a
// snapshot when it starts (the text and the session it belongs to) and, when its answer
// arrives, applies only what the answer's Set-Cookie lines change to the text as it is then.
// The lock is held only for the copy and the merge, never during the network call, so
// overlapping requests keep each other's changes, and a request started before the session was
// replaced (sign-in, sign-out) never touches the new session's cookies.

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "http/cookie_text.h"

namespace nivra {

class SharedCookieText {
public:
    struct Snapshot {
        std::string text;
        std::uint64_t session = 0;
    };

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
    Snapshot snapshot() const {
        std::lock_guard lock(m_mutex);
        return {m_text, m_session};
    }
    // A new session: requests still running from before it change nothing any more.
    void replace(std::string text) {
        std::lock_guard lock(m_mutex);
        m_text = std::move(text);
        ++m_session;
    }
    // Applies an answer's cookie changes ("name=value" items, "name=deleted" removals) when the
    // session is still the one the request started in; false when it was replaced meanwhile.
    bool applyChanges(std::uint64_t session, std::string_view changes) {
        if (changes.empty()) {
            return true;
        }
        std::lock_guard lock(m_mutex);
        if (session != m_session) {
            return false;
        }
        m_text = mergeCookieText(m_text, changes);
        return true;
    }

private:
    mutable std::mutex m_mutex;
    std::string m_text;
    std::uint64_t m_session = 0;
};

}  // namespace nivra
