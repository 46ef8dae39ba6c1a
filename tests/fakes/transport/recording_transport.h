#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "http/transport.h"

namespace nivra::test {

// A Transport that records each call, in order, as a line such as
//   SetRequestHeader("Cookie", "a=1")
// and answers every send with the scripted answer. One thread at a time.
class RecordingTransport : public Transport {
public:
    struct Answer {
        std::string body{};
        std::string headers{};  // lines joined by "\r\n"
        int status = 200;
    };

    // The answer of the next sends; a failed send leaves the results empty.
    Answer answer;
    bool failSend = false;
    // Runs inside sendText/sendBytes, after recording, before the answer is taken.
    std::function<void()> onSend;

    const std::vector<std::string>& calls() const { return m_calls; }
    void clearCalls() { m_calls.clear(); }
    // The headers set since the last open, in order.
    const std::vector<std::pair<std::string, std::string>>& requestHeaders() const {
        return m_headers;
    }

    void setTimeouts(int resolveMs, int connectMs, int sendMs, int receiveMs) override;
    void setProxy(int setting, std::string_view address) override;
    void open(std::string_view method, std::string_view url) override;
    void setFollowRedirects(bool follow) override;
    void setCredentials(std::string_view user, std::string_view password, int target) override;
    void setRequestHeader(std::string_view name, std::string_view value) override;
    void setExchangeLimits(int totalMs, std::size_t maxAnswerBytes) override;
    void setTrustedCertificates(std::string_view pemFile) override;
    void sendText(std::string_view text) override;
    void sendBytes(std::string_view bytes) override;
    std::string responseBody() const override;
    std::string allResponseHeaders() const override;
    int status() const override;

private:
    void send();

    mutable std::vector<std::string> m_calls;
    std::vector<std::pair<std::string, std::string>> m_headers;
    Answer m_received;
};

}  // namespace nivra::test
