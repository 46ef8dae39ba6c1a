#pragma once

// Transport over libcurl. Each send runs on a fresh easy handle, so one object may
// serve many requests in turn (not at the same time). Certificates and host names are
// verified; only http and https are spoken, also on redirects. After a redirect to another
// host or port no cookie goes there, and the Set-Cookie lines of an answer from another origin
// (scheme, host, port) are left out of the response headers. Safe to create and use
// on any thread (no signals are used for time limits).

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http/transport.h"

namespace nivra {

class CurlTransport final : public Transport {
public:
    CurlTransport();
    ~CurlTransport() override;
    CurlTransport(const CurlTransport&) = delete;
    CurlTransport& operator=(const CurlTransport&) = delete;

    // nullptr when libcurl cannot be initialised.
    static std::unique_ptr<CurlTransport> create();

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

    std::string responseBody() const override { return m_body; }
    std::string allResponseHeaders() const override;
    int status() const override { return m_status; }

private:
    void perform(std::string_view body);

    // Without setTimeouts: 60 s to connect, 30 s without progress.
    long m_connectTimeoutMs = 60000;
    long m_stallSeconds = 30;
    long m_totalMs = 0;
    std::size_t m_maxAnswerBytes = static_cast<std::size_t>(-1);
    std::string m_trustedCertificates;
    std::string m_proxy;
    std::string m_proxyUser, m_proxyPassword;
    std::string m_serverUser, m_serverPassword;

    std::string m_method, m_url;
    bool m_followRedirects = true;
    std::vector<std::pair<std::string, std::string>> m_headers;

    std::string m_body;
    std::vector<std::string> m_responseHeaders;
    int m_status = 0;
};

}  // namespace nivra
