// The safety review of the network side and the pages: certificates are verified, the session
// cookie stays with the service across redirects, and the pages load no code from elsewhere.

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "http/http_request.h"
#include "service_client/service_client_fixture.h"
#include "support/child_process.h"
#include "support/local_http.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"

namespace nivra::test {
namespace {

namespace fs = std::filesystem;

// ---- Certificates -------------------------------------------------------------------------

// An HTTPS server on 127.0.0.1 whose certificate names 127.0.0.1 but is signed by nobody the
// system trusts. It reports each connection: "served ..." or "refused <reason>".
class UntrustedTlsServer {
public:
    UntrustedTlsServer() {
        m_process =
            ChildProcess::start({.argv = {"python3", paths::tlsServerScript()}, .environment = {}});
        if (!m_process)
            return;
        const auto line = m_process->readLine(std::chrono::seconds(30));
        if (line && line->starts_with("port "))
            m_port = std::stoi(line->substr(5));
    }
    int port() const { return m_port; }
    std::string url(std::string_view path) const {
        return "https://127.0.0.1:" + std::to_string(m_port) + std::string(path);
    }
    // The reports of every connection up to now. A plain-text connection ends the list: the
    // server reads it as a failed handshake too, after all connections made before it.
    std::vector<std::string> reportsSoFar() {
        localHttp(m_port, "GET", "/end-of-list");
        std::vector<std::string> reports;
        while (const auto line = m_process->readLine(std::chrono::seconds(30))) {
            if (*line == "refused HTTP_REQUEST")
                break;
            reports.push_back(*line);
        }
        return reports;
    }

private:
    std::optional<ChildProcess> m_process;
    int m_port = 0;
};

TEST(Certificates, AServerWithAnUntrustedCertificateGetsNoRequestThrough) {
    UntrustedTlsServer server;
    ASSERT_NE(server.port(), 0) << "the HTTPS server did not start (python3 and openssl needed)";

    int attempts = 0;
    for (const int method : {0, 1, 3}) {
        SCOPED_TRACE(httpMethodName(method));
        std::string cookie = "session_token=secret";
        const HttpResponse answer =
            httpRequest(server.url("/author/notebooks"),
                        {.method = method, .body = "{}", .cookieText = &cookie});
        ++attempts;
        EXPECT_EQ(answer.status, 0);
        EXPECT_EQ(answer.body, "");
    }
    TempDir folder;
    const fs::path image = folder.writeFile("a.png", "PNG");
    ServiceClient client({server.url(""), server.url("/")});
    client.setCookie("session_token=secret");
    const std::vector<ListedNotebook> list = client.listNotebooks().entries;
    std::string avatar, nickname, name;
    client.fetchUserInfo(avatar, nickname);
    const auto content = client.getNoteContent("1");
    const int saved = client.saveNote("1", "1", "x", "x");
    const std::string uploaded = client.uploadImage(image.string(), name);
    attempts += 6;  // at least one connection for each operation
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(nickname, "");
    EXPECT_FALSE(content.has_value());
    EXPECT_EQ(saved, 0);
    EXPECT_EQ(uploaded, "");

    // Every request reached the server and was stopped at the handshake, none went through.
    const auto reports = server.reportsSoFar();
    EXPECT_GE(static_cast<int>(reports.size()), attempts);
    for (const auto& report : reports) {
        EXPECT_TRUE(report.starts_with("refused ")) << report;
    }
}

// ---- Redirects ----------------------------------------------------------------------------

std::string sessionToken(std::string_view cookieText) {
    const auto start = cookieText.find("session_token=");
    if (start == std::string_view::npos)
        return "";
    const auto value = cookieText.substr(start + 14);
    return std::string(value.substr(0, value.find(';')));
}

bool mentions(const RecordedRequest& request, const std::string& secret) {
    if (request.body.find(secret) != std::string::npos)
        return true;
    for (const auto& [name, value] : request.headers) {
        if (value.find(secret) != std::string::npos)
            return true;
    }
    return false;
}

std::string headerValue(const RecordedRequest& request, std::string_view wanted) {
    for (const auto& [name, value] : request.headers) {
        if (name.size() == wanted.size() &&
            std::equal(name.begin(), name.end(), wanted.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) ==
                       std::tolower(static_cast<unsigned char>(b));
            })) {
            return value;
        }
    }
    return "";
}

TEST_F(ServiceClientTest, ARedirectToAnotherHostNeitherTakesNorChangesTheSession) {
    const int storagePort = splitLocalUrl(server().uploadUrl()).port;
    struct Case {
        const char* name;
        std::string target;  // the other host's address the service redirects to
        std::string otherHost;
    };
    const std::vector<Case> cases = {
        // The service itself under another name: with the cookie it would answer the list.
        {"same server, other host name",
         "http://localhost:" + std::to_string(server().port()) + "/author/notebooks",
         "localhost:" + std::to_string(server().port())},
        {"other port", server().uploadUrl() + "/elsewhere",
         "127.0.0.1:" + std::to_string(storagePort)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        const std::string token = sessionToken(m_session);
        ASSERT_FALSE(token.empty());
        server().addFault({{"path", "/author/notebooks"}, {"times", 1}, {"redirect", c.target}});
        // The other host tries to replace and to remove the session's cookies.
        const nlohmann::json planted = {{"path_prefix", "/"},
                                        {"set_cookie", "session_token=planted; path=/"}};
        auto onStorage = planted;
        onStorage["server"] = "storage";
        server().addFault(onStorage);

        EXPECT_TRUE(m_client->listNotebooks().entries.empty());

        const auto received = server().requests();
        ASSERT_EQ(received.size(), 2u);
        EXPECT_EQ(headerValue(received[1], "Host"), c.otherHost);
        EXPECT_FALSE(mentions(received[1], token)) << "the session cookie went to another host";

        // The client still holds the session and uses it with the service.
        EXPECT_TRUE(sessionToken(m_client->cookieText()) == token)
            << "another host changed the session cookie";
        server().clearFaults();
        EXPECT_EQ(m_client->listNotebooks().entries.size(), 2u);
    }
}

// ---- Pages --------------------------------------------------------------------------------

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A reference that stays among the program's own files: no scheme, no host.
bool isLocal(const std::string& reference) {
    static const std::regex kScheme("^\\s*([a-zA-Z][a-zA-Z0-9+.-]*:|//|\\\\\\\\)");
    return !std::regex_search(reference, kScheme);
}

std::vector<std::string> tokensOf(const std::string& policy, const std::string& directive) {
    std::vector<std::string> tokens;
    std::istringstream parts(policy);
    std::string part;
    while (std::getline(parts, part, ';')) {
        std::istringstream words(part);
        std::string name, word;
        words >> name;
        if (name != directive)
            continue;
        while (words >> word)
            tokens.push_back(word);
    }
    return tokens;
}

TEST(Pages, LoadNoCodeFromTheNetwork) {
    const std::regex kTag("<\\s*(script|link|iframe|frame|object|embed|base|meta)\\b([^>]*)>",
                          std::regex::icase);
    const std::regex kSourceAttribute(
        "\\b(src|href|data)\\s*=\\s*(\"([^\"]*)\"|'([^']*)'|([^\\s>]+))", std::regex::icase);
    const std::regex kPolicy("content\\s*=\\s*\"([^\"]*)\"", std::regex::icase);
    int pages = 0;
    int scripts = 0;
    for (const auto& entry : fs::directory_iterator(paths::publicDir())) {
        const std::string extension = entry.path().extension().string();
        if (extension != ".html" && extension != ".js")
            continue;
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        const std::string text = readText(entry.path());

        if (extension == ".js") {
            ++scripts;
            // Our scripts name no address and build no code at run time.
            for (const char* pattern :
                 {"http://", "https://", "import(", "importScripts", "eval(", "new Function",
                  "document.write", "createElement('script'", "createElement(\"script\""}) {
                EXPECT_EQ(text.find(pattern), std::string::npos) << pattern;
            }
            continue;
        }

        ++pages;
        bool hasPolicy = false;
        for (auto it = std::sregex_iterator(text.begin(), text.end(), kTag);
             it != std::sregex_iterator(); ++it) {
            std::string tag = (*it)[1];
            std::transform(tag.begin(), tag.end(), tag.begin(), ::tolower);
            const std::string attributes = (*it)[2];
            if (tag == "meta") {
                std::smatch policy;
                if (attributes.find("Content-Security-Policy") == std::string::npos ||
                    !std::regex_search(attributes, policy, kPolicy))
                    continue;
                hasPolicy = true;
                const std::string csp = policy[1];
                // Scripts only from the page's own folder; nothing else runs.
                EXPECT_EQ(tokensOf(csp, "script-src"), std::vector<std::string>{"'self'"});
                EXPECT_EQ(tokensOf(csp, "default-src"), std::vector<std::string>{"'none'"});
                for (const char* directive :
                     {"object-src", "connect-src", "frame-src", "worker-src", "child-src"}) {
                    for (const auto& token : tokensOf(csp, directive)) {
                        EXPECT_TRUE(token == "'none'" || token == "'self'") << directive << token;
                    }
                }
                continue;
            }
            bool hasSource = false;
            for (auto a =
                     std::sregex_iterator(attributes.begin(), attributes.end(), kSourceAttribute);
                 a != std::sregex_iterator(); ++a) {
                const std::string value = (*a)[3].matched   ? (*a)[3].str()
                                          : (*a)[4].matched ? (*a)[4].str()
                                                            : (*a)[5].str();
                hasSource = true;
                EXPECT_TRUE(isLocal(value)) << "<" << tag << "> loads " << value;
            }
            // An inline script would be code in the page itself, which the policy forbids.
            if (tag == "script") {
                EXPECT_TRUE(hasSource) << "inline script";
            }
        }
        EXPECT_TRUE(hasPolicy) << "no Content-Security-Policy";
    }
    EXPECT_GE(pages, 2);
    EXPECT_GE(scripts, 1);
}

}  // namespace
}  // namespace nivra::test
