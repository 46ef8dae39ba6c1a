/*
 * Runs one HTTP exchange from option values to a filled response. The transport is the caller's or
 * one made for this call, and it is driven in the order it requires: limits and proxy, open,
 * headers, exchange limits, body, then results. The header text passes through default completion
 * and name capitalisation before it is split into single headers. Cookies go out from the caller's
 * text, which is rewritten from the answer when merging is on, so the same string can serve the
 * next request.
 */
#include "http/http_request.h"

#include <algorithm>
#include <climits>
#include <memory>

#include "text/base64.h"
#include "http/cookie_text.h"
#include "http/curl_transport.h"
#include "http/header_text.h"
#include "text/text_search.h"
#include "text/text_tools.h"

namespace nivra {
namespace {

constexpr std::string_view kMethodNames[] = {"GET",     "POST",   "HEAD",  "PUT",
                                             "OPTIONS", "DELETE", "TRACE", "CONNECT"};
constexpr int kPost = 1;
constexpr int kDefaultTimeoutMs = 15000;

// Adds the browser-like headers the caller's text lacks. Each presence test ignores
// case and sees the text as extended by the rows before it.
std::string completeHeaderText(std::string_view headers, std::string_view url, int method) {
    // An empty caller text makes the result start with a line break; the blank line this gives is
    // dropped before the headers are set.
    std::string text(headers);
    const auto addUnless = [&text](std::string_view present, std::string_view line) {
        if (!containsText(text, present, true)) {
            text += line;
        }
    };
    addUnless("Accept:", "\r\nAccept: */*");
    addUnless("Referer:", "\r\nReferer: " + std::string(url));
    addUnless("Accept-Language:", "\r\nAccept-Language: zh-cn");
    addUnless("User-Agent:", "\r\nUser-Agent: Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)");
    if (method == kPost) {
        addUnless("Content-Type:", "\r\nContent-Type: application/x-www-form-urlencoded");
    }
    return text;
}

void setHeaderLines(Transport& transport, std::string_view headers) {
    if (findText(headers, "\r\n") == std::string_view::npos) {
        if (!headers.empty()) {
            transport.setRequestHeader(headerName(headers), headerValue(headers));
        }
        return;
    }
    for (const std::string& line : splitText(headers, "\r\n")) {
        if (line.empty() || findText(line, ":") == std::string::npos) {
            continue;
        }
        const std::string name = headerName(line);
        const std::string value = headerValue(line);
        // The transport manages the connection itself.
        if (name == "Connection" && value == "keep-alive") {
            continue;
        }
        transport.setRequestHeader(name, value);
    }
}

// The cookies the answer set, removals as "name=deleted" (see cookie_text.h).
std::string answeredCookies(std::string_view responseHeaders) {
    return cookieChangesText(answeredCookieChanges(responseHeaders, std::time(nullptr)));
}

}  // namespace

std::string_view httpMethodName(int method) {
    return method >= 0 && method <= 7 ? kMethodNames[method] : kMethodNames[0];
}

HttpResponse httpRequest(std::string_view url, const HttpRequestOptions& options) {
    HttpResponse response;
    // The corrected number also decides whether the form Content-Type is added, so an unknown
    // method behaves as GET throughout.
    const int method = options.method >= 0 && options.method <= 7 ? options.method : 0;

    std::unique_ptr<Transport> ownTransport;
    Transport* transport = options.requestObject;
    if (transport == nullptr) {
        ownTransport = CurlTransport::create();
        if (!ownTransport) {
            return response;
        }
        transport = ownTransport.get();
    }

    if (options.limits != nullptr) {
        // Splits one connect limit over name resolution and connecting: 15001 gives 7500 and 7501.
        // The minimum of 2 leaves at least 1 ms for each half.
        const int connect = std::max(options.limits->connectMs, 2);
        transport->setTimeouts(connect / 2, connect - connect / 2, options.limits->stallMs,
                               options.limits->stallMs);
    } else if (options.timeoutSeconds != -1) {
        // The product is taken in long long and capped: 3000000 s would be 3000000000 ms, more
        // than an int holds, and becomes INT_MAX. 0 or -5 gives 15000.
        const int limitMs =
            options.timeoutSeconds < 1
                ? kDefaultTimeoutMs
                : static_cast<int>(std::min<long long>(options.timeoutSeconds * 1000LL, INT_MAX));
        transport->setTimeouts(limitMs, limitMs, limitMs, limitMs);
    }
    if (!options.proxy.empty()) {
        transport->setProxy(2, options.proxy);
    }
    // Comes after the limits and proxy, which survive open, and before the redirect setting and
    // headers, which open resets.
    transport->open(httpMethodName(method), url);
    if (options.noRedirect) {
        transport->setFollowRedirects(false);
    }

    std::string headers(options.headers);
    if (options.completeHeaders) {
        headers = completeHeaderText(headers, url, method);
    }
    if (options.capitaliseNames) {
        headers = capitaliseHeaderNames(headers);
    }

    if (!options.proxy.empty() && !options.proxyUser.empty()) {
        transport->setCredentials(options.proxyUser, options.proxyPassword,
                                  options.proxyCredentialTarget);
        if (options.proxyCredentialTarget == 1) {
            std::string credentials(options.proxyUser);
            credentials += ':';
            credentials += options.proxyPassword;
            transport->setRequestHeader("Proxy-Authorization",
                                        "Basic " + base64Encode(credentials));
        }
    }

    // Set before the header lines: setRequestHeader replaces an earlier value, so a Cookie line in
    // the caller's headers wins over this text.
    if (options.cookieText != nullptr) {
        std::string& cookie = *options.cookieText;
        if (!cookie.empty() && containsText(cookie, "Cookie:", true)) {
            cookie = replaceMany(cookie, {{"Cookie:", ""}});
        }
        transport->setRequestHeader("Cookie", cookie);
    }

    setHeaderLines(*transport, headers);

    // Set even without options.limits, since a reused request object could still hold the limits
    // of its previous request.
    const RequestLimits limits = options.limits != nullptr ? *options.limits : RequestLimits{};
    transport->setExchangeLimits(limits.totalMs, limits.maxAnswerBytes);
    transport->setTrustedCertificates(options.trustedCertificates);

    if (!options.bodyBytes.empty()) {
        transport->sendBytes(options.bodyBytes);
    } else {
        transport->sendText(options.body);
    }

    response.body = transport->responseBody();
    response.responseHeaders = transport->allResponseHeaders();
    response.status = transport->status();
    response.returnedCookies = answeredCookies(response.responseHeaders);

    // Merges into the text that was sent, after "Cookie:" was taken out of it. returnedCookies
    // then holds the whole merged text, not just the changes.
    if (options.autoMergeCookies && options.cookieText != nullptr) {
        *options.cookieText = mergeCookieText(*options.cookieText, response.returnedCookies);
        response.returnedCookies = *options.cookieText;
    }
    return response;
}

}  // namespace nivra
