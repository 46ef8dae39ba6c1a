// The service client against an HTTP/2 server over TLS: nghttpx in front of the stand-in, as the
// service's own servers answer. Header names arrive in lower case there.

#include "service_client/service_client_fixture.h"
#include "support/http2_front.h"
#include "text/conversions.h"

#include <strings.h>

namespace nivra::test {
namespace {

class Http2ServiceTest : public ServiceClientTest {
protected:
    static void SetUpTestSuite() {
        ServiceClientTest::SetUpTestSuite();
        s_front = std::make_unique<Http2Front>(server().port());
    }
    static void TearDownTestSuite() {
        s_front.reset();
        ServiceClientTest::TearDownTestSuite();
    }
    void SetUp() override {
        ServiceClientTest::SetUp();
        m_client = std::make_unique<ServiceClient>(
            ServiceAddresses{s_front->baseUrl(), server().uploadUrl()},
            ServiceConnection{.limits = {.connectMs = 10000, .stallMs = 10000, .totalMs = 30000},
                              .trustedCertificates = s_front->certificateFile().string()});
        restart();
    }

    // The requests the stand-in received through the front since the last restart.
    std::vector<RecordedRequest> frontRequests() {
        std::vector<RecordedRequest> through;
        for (auto& request : server().requests()) {
            for (const auto& [name, value] : request.headers) {
                if (strcasecmp(name.c_str(), "via") == 0 && value.starts_with("2 ")) {
                    through.push_back(request);
                    break;
                }
            }
        }
        return through;
    }

    static std::unique_ptr<Http2Front> s_front;
};

std::unique_ptr<Http2Front> Http2ServiceTest::s_front;

TEST_F(Http2ServiceTest, AnsweredCookiesAreKeptRenewedAndRemoved) {
    struct Step {
        const char* setCookie;  // on the answer to the first of two list requests
        const char* name;
        const char* valueAfter;  // "" when the cookie must be gone
    };
    const Step kSteps[] = {
        {"fresh=r1; path=/; HttpOnly", "fresh", "r1"},
        {"fresh=r2; Path=/", "fresh", "r2"},
        {"fresh=deleted; path=/", "fresh", ""},
        {"signed_in_user=renamed; max-age=3600", "signed_in_user", "renamed"},
        {"signed_in_user=x; Max-Age=0", "signed_in_user", ""},
    };
    for (const Step& step : kSteps) {
        SCOPED_TRACE(step.setCookie);
        server().clearFaults();
        server().clearRequests();
        server().addFault(
            {{"path", "/author/notebooks"}, {"times", 1}, {"set_cookie", step.setCookie}});
        m_client->listNotebooks();
        EXPECT_FALSE(m_client->listNotebooks().entries.empty());
        const auto received = frontRequests();
        ASSERT_EQ(received.size(), 2u) << "the requests did not come over HTTP/2";
        EXPECT_EQ(cookieValue(received[1].headers, step.name), step.valueAfter);
        EXPECT_EQ(cookieValue(received[1].headers, "session_token"),
                  cookieValue({{"Cookie", m_session}}, "session_token"));
    }
}

TEST_F(Http2ServiceTest, ReadsAndWritesWork) {
    std::string avatar, nickname;
    m_client->fetchUserInfo(avatar, nickname);
    EXPECT_EQ(gbkToUtf8(nickname), "演示用户");
    const auto content = m_client->getNoteContent("1001");
    ASSERT_TRUE(content.has_value());
    EXPECT_EQ(gbkToUtf8(*content), "# 你好\n\n正文 😀\n");
    EXPECT_EQ(m_client->saveNote("101", "1001", editorContent("改过了"), utf8ToGbk("第一天")), 200);
    EXPECT_EQ(noteState(1001).at("content"), "改过了");
    EXPECT_FALSE(frontRequests().empty());
}

// A server behind the front that ends its answer early or closes without one: the front resets
// the stream or answers with an error; the client gives nothing and goes on working.
TEST_F(Http2ServiceTest, ResetStreamsAndMissingAnswersGiveNothingAndTheClientRecovers) {
    const nlohmann::json kFaults[] = {{{"truncate", true}}, {{"close", true}}};
    for (const auto& fault : kFaults) {
        SCOPED_TRACE(fault.dump());
        server().clearFaults();
        auto rule = fault;
        rule["path_prefix"] = "/author/";
        server().addFault(rule);
        EXPECT_FALSE(m_client->getNoteContent("1001").has_value());
        EXPECT_TRUE(m_client->listNotebooks().entries.empty());
        EXPECT_NE(m_client->saveNote("101", "1001", "x", "x"), 200);

        server().clearFaults();
        EXPECT_FALSE(m_client->listNotebooks().entries.empty());
        EXPECT_TRUE(m_client->getNoteContent("1001").has_value());
    }
}

}  // namespace
}  // namespace nivra::test
