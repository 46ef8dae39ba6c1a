#pragma once

// One synchronous HTTP request with browser-like default headers, capitalised header
// names, a cookie text sent and the answered cookies merged back into it.
// Every failure is silent: empty body, "" headers, status 0.

#include <string>
#include <string_view>

#include "http/request_limits.h"
#include "http/transport.h"

namespace nivra {

// Members in the order the arguments are known by; call sites name what they supply:
//   httpRequest(url, {.method = 1, .body = json, .cookieText = &cookie, .headers = h});
// Texts are program text. The views must stay valid for the call.
struct HttpRequestOptions {
    // 0 GET, 1 POST, 2 HEAD, 3 PUT, 4 OPTIONS, 5 DELETE, 6 TRACE, 7 CONNECT; others GET.
    int method = 0;
    std::string_view body{};  // sent as UTF-8
    // Supplied (not null): sent as the Cookie header (every "Cookie:" in it is first
    // removed from the caller's text) and, with autoMergeCookies, rewritten to the old
    // cookies updated by the answer. Null: no Cookie header, no merging. Read and written
    // during the call; a caller that shares it between threads must serialise.
    std::string* cookieText = nullptr;
    std::string_view headers{};  // lines "name: value" joined by "\r\n"
    bool noRedirect = false;
    std::string_view bodyBytes{};  // sent unchanged instead of `body` when not empty
    std::string_view proxy{};      // empty: no explicit proxy
    // 0 or less: 15 s for each phase; -1: the transport's own limits.
    int timeoutSeconds = 0;
    std::string_view proxyUser{};
    std::string_view proxyPassword{};
    // 1: the credentials are for the proxy (and a Proxy-Authorization header is set);
    // 0: for the server.
    int proxyCredentialTarget = 1;
    // The request object to use; null: a new CurlTransport for this call.
    Transport* requestObject = nullptr;
    bool autoMergeCookies = true;
    bool completeHeaders = true;  // add the default headers the text lacks
    bool capitaliseNames = true;
    // Null: timeoutSeconds chooses the phase limits, and the default overall limit and answer
    // cap apply. Set: these limits, timeoutSeconds unused.
    const RequestLimits* limits = nullptr;
    std::string_view trustedCertificates{};  // see Transport::setTrustedCertificates
};

struct HttpResponse {
    std::string body{};  // bytes
    // Cookies the answer set ("name=value; ..."), or the merged cookie text when merged.
    std::string returnedCookies{};
    std::string responseHeaders{};  // lines joined by "\r\n"
    int status = 0;                 // 0 when no answer arrived
};

HttpResponse httpRequest(std::string_view url, const HttpRequestOptions& options = {});

// The method name for a method number (out of range: "GET").
std::string_view httpMethodName(int method);

}  // namespace nivra
