/*
 * Sends real requests through httpRequest to a server on this machine and checks what arrived
 * there and what came back. /echo reports the request as JSON with the body in hex, while other
 * paths set cookies, redirect, return the body or stall. Tests on the fixture each get a server of
 * their own, since googletest builds a new fixture object per test. The last two tests work
 * without the fixture: one needs its server gone, the other needs none.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "http/curl_transport.h"
#include "http/http_request.h"
#include "http/http_test_server.h"
#include "text/conversions.h"

namespace nivra {
namespace {

using test::echoedHeader;
using test::HttpTestServer;
using test::parseEcho;

// Must match the lower-case hex that /echo uses for the body, so "x" becomes "78".
std::string hex(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (unsigned char c : bytes) {
        text += kHex[c >> 4];
        text += kHex[c & 0xF];
    }
    return text;
}

class LocalServer : public ::testing::Test {
protected:
    HttpTestServer server;
};

// The answer sets sid and theme. sid=old is replaced, and lang, which the answer does not mention,
// moves behind the new cookies.
TEST_F(LocalServer, AnsweredCookiesAreMergedIntoTheCallersCookieText) {
    std::string cookie = "sid=old; lang=zh";
    const HttpResponse response = httpRequest(server.url("/cookies"), {.cookieText = &cookie});
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "ok");
    EXPECT_TRUE(cookie == "sid=fresh; theme=dark; lang=zh");
    EXPECT_TRUE(response.returnedCookies == cookie);
}

TEST_F(LocalServer, SendsTheCookieAndCompletedHeadersAsSet) {
    std::string cookie = "sid=abc";
    const HttpResponse response = httpRequest(
        server.url("/echo"), {.method = 1,
                              .cookieText = &cookie,
                              .headers = "x-requested-with: 1\r\nConnection: keep-alive"});
    ASSERT_EQ(response.status, 200);
    const auto echo = parseEcho(response.body);
    EXPECT_EQ(echo["method"], "POST");
    EXPECT_TRUE(echoedHeader(echo, "Cookie") == "sid=abc");
    EXPECT_EQ(echoedHeader(echo, "X-Requested-With"), "1");
    EXPECT_EQ(echoedHeader(echo, "Accept"), "*/*");
    EXPECT_EQ(echoedHeader(echo, "Referer"), server.url("/echo"));
    EXPECT_EQ(echoedHeader(echo, "Accept-Language"), "zh-cn");
    EXPECT_EQ(echoedHeader(echo, "User-Agent"),
              "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)");
    EXPECT_EQ(echoedHeader(echo, "Content-Type"), "application/x-www-form-urlencoded");
    // libcurl can add an Expect header to a POST by itself, so its absence is checked separately.
    EXPECT_EQ(echoedHeader(echo, "Expect"), std::nullopt);
}

TEST_F(LocalServer, AddsNoHeadersOfItsOwnChoosing) {
    const HttpResponse response =
        httpRequest(server.url("/echo"), {.method = 3, .body = "x", .completeHeaders = false});
    const auto echo = parseEcho(response.body);
    EXPECT_EQ(echo["method"], "PUT");
    EXPECT_EQ(echoedHeader(echo, "Accept"), std::nullopt);
    EXPECT_EQ(echoedHeader(echo, "Content-Type"), std::nullopt);
    EXPECT_EQ(echoedHeader(echo, "Cookie"), std::nullopt);
    EXPECT_EQ(echo["body"], hex("x"));
}

TEST_F(LocalServer, RedirectIsFollowedUnlessNoRedirect) {
    const std::string address = server.redirectTo(server.url("/echo"));

    const HttpResponse followed = httpRequest(address);
    EXPECT_EQ(followed.status, 200);
    EXPECT_EQ(parseEcho(followed.body)["path"], "/echo");
    // The headers are the final answer's only.
    EXPECT_NE(followed.responseHeaders.find("Content-Type: application/json"), std::string::npos);
    // libcurl hands over the headers of each answer in a redirect chain. The Location of the first
    // answer must therefore be gone, and no blank line may remain between or after header blocks.
    EXPECT_EQ(followed.responseHeaders.find("Location"), std::string::npos);
    EXPECT_EQ(followed.responseHeaders.find("\r\n\r\n"), std::string::npos);

    const HttpResponse kept = httpRequest(address, {.noRedirect = true});
    EXPECT_EQ(kept.status, 302);
    EXPECT_EQ(kept.body, "moved");
    EXPECT_NE(kept.responseHeaders.find("Location: " + server.url("/echo")), std::string::npos);
}

TEST_F(LocalServer, RedirectToAnotherPortDoesNotCarryTheSessionCookie) {
    std::string cookie = "sid=secret";
    const HttpResponse samePort =
        httpRequest(server.redirectTo(server.url("/echo")), {.cookieText = &cookie});
    EXPECT_TRUE(echoedHeader(parseEcho(samePort.body), "Cookie") == "sid=secret");

    const HttpResponse otherPort =
        httpRequest(server.redirectTo(server.url("/echo", 1)), {.cookieText = &cookie});
    EXPECT_EQ(otherPort.status, 200);
    const auto echo = parseEcho(otherPort.body);
    // echoedHeader also gives nullopt for a body that is not JSON, so without this check the last
    // expectation would pass on a broken answer.
    ASSERT_TRUE(echo.is_object());
    EXPECT_FALSE(echoedHeader(echo, "Cookie").has_value());
}

TEST_F(LocalServer, BinaryBodyTravelsByteForByte) {
    std::string bytes(2 * 1024 * 1024, '\0');
    // The fixed seed gives the same 2 MiB in every run. Random bytes include zeros and line
    // breaks, which would expose handling as C strings or text conversion.
    std::mt19937 random(20240601);
    for (char& c : bytes) {
        c = static_cast<char>(random() & 0xFF);
    }
    const HttpResponse response =
        httpRequest(server.url("/mirror"), {.method = 1, .body = "ignored", .bodyBytes = bytes});
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body.size(), bytes.size());
    EXPECT_TRUE(response.body == bytes);
}

// The text body is passed in as GBK and converted on the way out. The emoji has no two-byte GBK
// code, so it checks that characters beyond that range survive both conversions.
TEST_F(LocalServer, TextBodyGoesOutAsUtf8) {
    const std::string utf8 = "\xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80";  // 中文 and an emoji
    const HttpResponse response =
        httpRequest(server.url("/echo"), {.method = 3, .body = utf8ToGbk(utf8)});
    EXPECT_EQ(parseEcho(response.body)["body"], hex(utf8));
}

// An answer to HEAD ends after its headers even if they announce a length, so the transport must
// not wait for a body.
TEST_F(LocalServer, HeadAnswersWithoutBody) {
    const HttpResponse response = httpRequest(server.url("/echo"), {.method = 2});
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "");
}

// A timeout counts as a failed send: status 0, everything else empty, and the cookie text still
// tidied from "a=1; " to "a=1".
TEST_F(LocalServer, TimeLimitEndsAStalledAnswer) {
    std::string cookie = "a=1; ";
    const HttpResponse response =
        httpRequest(server.url("/hang"), {.cookieText = &cookie, .timeoutSeconds = 1});
    EXPECT_EQ(response.status, 0);
    EXPECT_EQ(response.body, "");
    EXPECT_EQ(response.responseHeaders, "");
    EXPECT_TRUE(cookie == "a=1");
}

TEST(ClosedPort, GivesEmptyBodyAndStatusZero) {
    std::string address;
    {
        HttpTestServer server;
        // The address is taken while the server runs; after the stop it names a port where the
        // connection should fail.
        address = server.url("/echo");
        server.stop();
    }
    std::string cookie = "a=1;";
    const HttpResponse response = httpRequest(address, {.cookieText = &cookie});
    EXPECT_EQ(response.status, 0);
    EXPECT_EQ(response.body, "");
    EXPECT_EQ(response.responseHeaders, "");
    EXPECT_EQ(response.returnedCookies, "a=1");
    EXPECT_EQ(cookie, "a=1");
}

// libcurl itself can read file addresses, so the transport has to refuse them. The refusal looks
// like any failed send, with status 0 and an empty body.
TEST(CurlTransport, RefusesOtherSchemes) {
    CurlTransport transport;
    transport.open("GET", "file:///etc/hostname");
    transport.sendText("");
    EXPECT_EQ(transport.status(), 0);
    EXPECT_EQ(transport.responseBody(), "");
}

}  // namespace
}  // namespace nivra
