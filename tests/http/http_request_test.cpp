/*
 * Runs httpRequest against a recording transport that performs no network traffic and logs each
 * call with its arguments as text. Options and caller headers go in, and the tests compare the
 * logged calls, their order and the request headers with what is expected. A canned answer set on
 * the transport flows back through httpRequest into the response and the caller's cookie text.
 * Several tests index into the call log, so adding or moving a transport call in httpRequest
 * shifts those positions.
 */
#include "http/http_request.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fakes/transport/recording_transport.h"

namespace nivra {
namespace {

using test::RecordingTransport;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::Pair;

// Also the expected Referer, since a request without one of its own names its own address there.
constexpr const char* kUrl = "https://www.example.com/author/notebooks";
// The default sent when the caller gives no User-Agent. The local server tests expect the same
// text, so a change has to be made in both places.
constexpr const char* kUserAgent = "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";

using Headers = std::vector<std::pair<std::string, std::string>>;

// Pins the complete sequence, so one extra, missing or moved call fails. The address is opened
// before headers are set, the limits and certificates come before Send, and body, headers and
// status are read after it. The defaults seen here are 15 seconds for each of the four phases,
// 120000 ms for the whole exchange and 33554432 bytes (32 * 1024 * 1024) of answer.
TEST(HttpRequest, WorkedExampleMakesTheseTransportCallsInOrder) {
    RecordingTransport transport;
    std::string cookie = "sid=1";
    httpRequest(kUrl, {.cookieText = &cookie, .requestObject = &transport});
    EXPECT_THAT(transport.calls(),
                ElementsAre("SetTimeouts(15000, 15000, 15000, 15000)",
                            std::string("Open(\"GET\", \"") + kUrl + "\", false)",
                            "SetRequestHeader(\"Cookie\", \"sid=1\")",
                            "SetRequestHeader(\"Accept\", \"*/*\")",
                            std::string("SetRequestHeader(\"Referer\", \"") + kUrl + "\")",
                            "SetRequestHeader(\"Accept-Language\", \"zh-cn\")",
                            std::string("SetRequestHeader(\"User-Agent\", \"") + kUserAgent + "\")",
                            "SetExchangeLimits(120000, 33554432)", "SetTrustedCertificates(\"\")",
                            "Send(text \"\")", "ResponseBody", "GetAllResponseHeaders", "Status"));
}

// Numbers outside 0 to 7 fall back to GET, as 8 and -1 show.
TEST(HttpRequest, MethodTable) {
    const std::pair<int, const char*> kCases[] = {
        {0, "GET"},    {1, "POST"},  {2, "HEAD"},    {3, "PUT"}, {4, "OPTIONS"},
        {5, "DELETE"}, {6, "TRACE"}, {7, "CONNECT"}, {8, "GET"}, {-1, "GET"},
    };
    for (const auto& [method, name] : kCases) {
        SCOPED_TRACE(method);
        RecordingTransport transport;
        httpRequest("http://h/", {.method = method, .requestObject = &transport});
        // Index 1 is Open because the default time limit puts SetTimeouts at index 0.
        EXPECT_EQ(transport.calls().at(1),
                  std::string("Open(\"") + name + "\", \"http://h/\", false)");
    }
}

// The caller's lines go first in their own order, then the missing defaults in a fixed order.
// Content-Type is added for the POST without one but not for the PUT. An X-Accept line is enough
// to hold back the default Accept, whereas a plain accept line does not hold back Accept-Language.
TEST(HttpRequest, CompletesAndCapitalisesHeaders) {
    struct Case {
        const char* name;
        int method;
        std::string_view headers;
        Headers expected;
    };
    const Case kCases[] = {
        {"POST with no headers",
         1,
         "",
         {{"Accept", "*/*"},
          {"Referer", kUrl},
          {"Accept-Language", "zh-cn"},
          {"User-Agent", kUserAgent},
          {"Content-Type", "application/x-www-form-urlencoded"}}},
        {"caller's accept, PUT",
         3,
         "accept: application/json",
         {{"Accept", "application/json"},
          {"Referer", kUrl},
          {"Accept-Language", "zh-cn"},
          {"User-Agent", kUserAgent}}},
        {"X-Accept counts as present",
         0,
         "X-Accept: 1",
         {{"X-Accept", "1"},
          {"Referer", kUrl},
          {"Accept-Language", "zh-cn"},
          {"User-Agent", kUserAgent}}},
        {"POST with own content type",
         1,
         "content-type: application/json\r\nACCEPT: a\r\nreferer: r\r\naccept-language: "
         "l\r\nuser-agent: u",
         {{"Content-Type", "application/json"},
          {"ACCEPT", "a"},
          {"Referer", "r"},
          {"Accept-Language", "l"},
          {"User-Agent", "u"}}},
        {"Connection: keep-alive is skipped, other values are set",
         0,
         "Accept: a\r\nConnection: keep-alive\r\nConnection: close",
         {{"Accept", "a"},
          {"Connection", "close"},
          {"Referer", kUrl},
          {"Accept-Language", "zh-cn"},
          {"User-Agent", kUserAgent}}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        RecordingTransport transport;
        httpRequest(kUrl, {.method = c.method, .headers = c.headers, .requestObject = &transport});
        EXPECT_THAT(transport.requestHeaders(), ElementsAreArray(c.expected));
    }
}

// With both options off, names keep their case and nothing is added, yet a text of several lines
// is still filtered: the blank line, the line without a colon and Connection: keep-alive are
// dropped, leaving two headers.
TEST(HttpRequest, HeadersAsGivenWhenCompletionAndCapitalsAreOff) {
    struct Case {
        const char* name;
        std::string_view headers;
        Headers expected;
    };
    const Case kCases[] = {
        {"several lines",
         "accept: a\r\n\r\nno colon\r\nConnection: keep-alive\r\nx-y: 1",
         {{"accept", "a"}, {"x-y", "1"}}},
        // A single line is set whatever it says.
        {"single line", "Connection: keep-alive", {{"Connection", "keep-alive"}}},
        {"nothing", "", {}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        RecordingTransport transport;
        httpRequest(kUrl, {.headers = c.headers,
                           .requestObject = &transport,
                           .completeHeaders = false,
                           .capitaliseNames = false});
        EXPECT_THAT(transport.requestHeaders(), ElementsAreArray(c.expected));
    }
}

// Seconds become milliseconds, the same for all four phases, so 30 gives 30000. Zero and -5 select
// the default of 15 seconds, while -1 alone among these means that no limit is set at all.
TEST(HttpRequest, TimeLimits) {
    const std::pair<int, const char*> kCases[] = {
        {0, "SetTimeouts(15000, 15000, 15000, 15000)"},
        {-5, "SetTimeouts(15000, 15000, 15000, 15000)"},
        {30, "SetTimeouts(30000, 30000, 30000, 30000)"},
        {-1, nullptr},
    };
    for (const auto& [seconds, expected] : kCases) {
        SCOPED_TRACE(seconds);
        RecordingTransport transport;
        httpRequest(kUrl, {.timeoutSeconds = seconds, .requestObject = &transport});
        if (expected != nullptr) {
            EXPECT_EQ(transport.calls().front(), expected);
        } else {
            // Without SetTimeouts, Open moves up to be the first call.
            EXPECT_THAT(transport.calls().front(), ::testing::StartsWith("Open("));
        }
    }
}

TEST(HttpRequest, LimitsGivenReplaceThePhaseLimitsAndReachTheTransport) {
    RecordingTransport transport;
    // The first two phases share connectMs, 3000 / 2 = 1500 each, and the last two each get
    // stallMs, 1000. The 30 seconds passed beside the limits would have given 30000 and must not
    // show up. totalMs and maxAnswerBytes travel separately through SetExchangeLimits.
    const RequestLimits limits{
        .connectMs = 3000, .stallMs = 1000, .totalMs = 2500, .maxAnswerBytes = 4096};
    httpRequest(kUrl, {.timeoutSeconds = 30,
                       .requestObject = &transport,
                       .limits = &limits,
                       .trustedCertificates = "/tmp/ca.pem"});
    EXPECT_EQ(transport.calls().front(), "SetTimeouts(1500, 1500, 1000, 1000)");
    EXPECT_THAT(transport.calls(), ::testing::Contains("SetExchangeLimits(2500, 4096)"));
    EXPECT_THAT(transport.calls(), ::testing::Contains("SetTrustedCertificates(\"/tmp/ca.pem\")"));
}

// When both bodies are given, bodyBytes wins and the text is not sent.
TEST(HttpRequest, BodiesAndRedirectOption) {
    RecordingTransport transport;
    httpRequest(kUrl,
                {.method = 1, .body = "text", .bodyBytes = "bytes", .requestObject = &transport});
    EXPECT_THAT(transport.calls(), ::testing::Contains("Send(bytes \"bytes\")"));

    // Clearing the log makes index 2 below count from the second request: SetTimeouts, Open, then
    // the redirect option.
    transport.clearCalls();
    httpRequest(kUrl,
                {.method = 1, .body = "text", .noRedirect = true, .requestObject = &transport});
    EXPECT_THAT(transport.calls(), ::testing::Contains("Send(text \"text\")"));
    EXPECT_EQ(transport.calls().at(2), "Option(6, false)");
}

// The proxy has to be set before Open and the credentials after it. With the default credential
// target a Basic header is sent as well, holding the Base64 form of "user:pass". Header completion
// is off so that the list contains only calls that matter here.
TEST(HttpRequest, ProxyCredentials) {
    RecordingTransport transport;
    httpRequest(kUrl, {.proxy = "http://proxy:3128",
                       .proxyUser = "user",
                       .proxyPassword = "pass",
                       .requestObject = &transport,
                       .completeHeaders = false});
    EXPECT_THAT(
        transport.calls(),
        ElementsAre("SetTimeouts(15000, 15000, 15000, 15000)", "SetProxy(2, \"http://proxy:3128\")",
                    std::string("Open(\"GET\", \"") + kUrl + "\", false)",
                    "SetCredentials(\"user\", \"pass\", 1)",
                    "SetRequestHeader(\"Proxy-Authorization\", \"Basic dXNlcjpwYXNz\")",
                    "SetExchangeLimits(120000, 33554432)", "SetTrustedCertificates(\"\")",
                    "Send(text \"\")", "ResponseBody", "GetAllResponseHeaders", "Status"));

    // Target 0 still sets the credentials, with an empty password when none is given, but adds no
    // Proxy-Authorization header. As completion is off, the header list must then be empty.
    transport.clearCalls();
    httpRequest(kUrl, {.proxy = "p",
                       .proxyUser = "user",
                       .proxyCredentialTarget = 0,
                       .requestObject = &transport,
                       .completeHeaders = false});
    EXPECT_THAT(transport.calls(), ::testing::Contains("SetCredentials(\"user\", \"\", 0)"));
    EXPECT_TRUE(transport.requestHeaders().empty());

    transport.clearCalls();
    httpRequest(kUrl, {.proxyUser = "user", .requestObject = &transport, .completeHeaders = false});
    // The eight calls are SetTimeouts, Open, the two limit and certificate calls, Send and the
    // three reads; SetProxy and SetCredentials would raise the count.
    EXPECT_EQ(transport.calls().size(), 8u);  // no proxy: credentials are not used
}

// Header names in any case and spacing: HTTP/2 sends them in lower case.
const char* const kAnswerHeaders =
    "Content-Type: text/html\r\n"
    "Set-Cookie: a=1; Path=/\r\n"
    "set-cookie: lower=9\r\n"
    "Set-Cookie:nospace=8\r\n"
    "Set-Cookie: b=2";

// Without a cookie text, or with merging off, returnedCookies holds just the answer's cookies.
// With merging on, it equals the merged text that is also written back to the caller, with old=1
// last because the answer did not name it.
TEST(HttpRequest, CollectsAnsweredCookies) {
    RecordingTransport transport;
    transport.answer = {.body = "body", .headers = kAnswerHeaders, .status = 201};

    const HttpResponse notSupplied = httpRequest(kUrl, {.requestObject = &transport});
    EXPECT_EQ(notSupplied.returnedCookies, "a=1; lower=9; nospace=8; b=2");
    EXPECT_EQ(notSupplied.body, "body");
    EXPECT_EQ(notSupplied.status, 201);
    EXPECT_EQ(notSupplied.responseHeaders, kAnswerHeaders);
    for (const auto& [name, value] : transport.requestHeaders()) {
        EXPECT_NE(name, "Cookie");
    }

    std::string cookie = "old=1";
    const HttpResponse mergeOff = httpRequest(
        kUrl, {.cookieText = &cookie, .requestObject = &transport, .autoMergeCookies = false});
    EXPECT_EQ(mergeOff.returnedCookies, "a=1; lower=9; nospace=8; b=2");
    EXPECT_EQ(cookie, "old=1");

    const HttpResponse merged =
        httpRequest(kUrl, {.cookieText = &cookie, .requestObject = &transport});
    EXPECT_EQ(merged.returnedCookies, "a=1; lower=9; nospace=8; b=2; old=1");
    EXPECT_EQ(cookie, "a=1; lower=9; nospace=8; b=2; old=1");
}

TEST(HttpRequest, CookiePrefixIsRemovedFromTheCallersTextBeforeSending) {
    RecordingTransport transport;
    transport.answer.headers = "Set-Cookie: s=2";
    std::string cookie = "Cookie: a=1";
    std::string duringRequest;
    // Runs inside the send, so it captures the caller's string after the prefix is gone but before
    // the answer is merged. The space after the colon is still there at that point; the merge
    // afterwards trims it.
    transport.onSend = [&] { duringRequest = cookie; };
    httpRequest(kUrl, {.cookieText = &cookie, .requestObject = &transport});
    EXPECT_EQ(duringRequest, " a=1");
    EXPECT_THAT(transport.requestHeaders().front(), Pair("Cookie", " a=1"));
    EXPECT_EQ(cookie, "s=2; a=1");

    // The prefix is removed wherever it stands and in any case. Taking out both leaves "x=1; "
    // followed by " y=2", hence the two spaces.
    cookie = "COOKIE:x=1; cookie: y=2";
    httpRequest(kUrl,
                {.cookieText = &cookie, .requestObject = &transport, .autoMergeCookies = false});
    EXPECT_THAT(transport.requestHeaders().front(), Pair("Cookie", "x=1;  y=2"));
}

// A failed send reports status 0 and ignores the prepared answer, so s=2 must not reach the cookie
// text. The merge still runs with nothing new, which trims the old text and drops its repeated
// a=1.
TEST(HttpRequest, FailedSendGivesNothingButStillNormalisesTheCookieText) {
    RecordingTransport transport;
    transport.answer.headers = "Set-Cookie: s=2";
    transport.answer.body = "ignored";
    transport.failSend = true;
    std::string cookie = " a=1; a=1; ";
    const HttpResponse response =
        httpRequest(kUrl, {.cookieText = &cookie, .requestObject = &transport});
    EXPECT_EQ(response.status, 0);
    EXPECT_EQ(response.body, "");
    EXPECT_EQ(response.responseHeaders, "");
    EXPECT_EQ(cookie, "a=1");
    EXPECT_EQ(response.returnedCookies, "a=1");
}

}  // namespace
}  // namespace nivra
