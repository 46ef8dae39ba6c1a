#pragma once

// One HTTP exchange, driven step by step by httpRequest: the operations of a request
// object. Implementations: CurlTransport (libcurl) and a recording fake in the tests.
//
// Calls come in this order: setTimeouts, setProxy, open, setFollowRedirects,
// setCredentials, setRequestHeader..., setExchangeLimits, setTrustedCertificates, sendText or
// sendBytes, then the results. open starts a new request on the same object (headers, redirect
// setting and results are reset; time limits, proxy, credentials and certificates stay). A failing
// operation is not reported: it leaves the results empty ("", 0). One object serves one thread at a
// time.

#include <cstddef>
#include <string>
#include <string_view>

namespace nivra {

class Transport {
public:
    virtual ~Transport() = default;

    // Limits in milliseconds for name resolution, connecting, sending and receiving.
    virtual void setTimeouts(int resolveMs, int connectMs, int sendMs, int receiveMs) = 0;
    // Setting 2: send the request through the proxy at `address`.
    virtual void setProxy(int setting, std::string_view address) = 0;
    // `method` is an HTTP method name such as "GET"; the exchange is synchronous.
    virtual void open(std::string_view method, std::string_view url) = 0;
    // Redirects are followed unless this is called with false after open.
    virtual void setFollowRedirects(bool follow) = 0;
    // Answers authentication challenges; target 1: the proxy's, 0: the server's.
    virtual void setCredentials(std::string_view user, std::string_view password, int target) = 0;
    // Sets the header, replacing an earlier value of the same name.
    virtual void setRequestHeader(std::string_view name, std::string_view value) = 0;
    // The whole exchange may take `totalMs` (0 or less: no such limit) and its answer body may
    // hold `maxAnswerBytes`; passing either fails the exchange.
    virtual void setExchangeLimits(int totalMs, std::size_t maxAnswerBytes) = 0;
    // A PEM file whose certificates are the only ones trusted for TLS, instead of the system's;
    // "" for the system's (tests of TLS servers on 127.0.0.1 trust their own certificate).
    virtual void setTrustedCertificates(std::string_view pemFile) = 0;
    // Both block until the whole answer has arrived or a limit is reached. A text body
    // is program text and goes on the wire as UTF-8; bytes go unchanged.
    virtual void sendText(std::string_view text) = 0;
    virtual void sendBytes(std::string_view bytes) = 0;

    // The whole answer body (bytes).
    virtual std::string responseBody() const = 0;
    // The final answer's header lines ("Name: value", names as the server wrote them)
    // joined by "\r\n"; headers of redirects and interim answers are not included.
    virtual std::string allResponseHeaders() const = 0;
    // The HTTP status code; 0 when no answer arrived.
    virtual int status() const = 0;
};

}  // namespace nivra
