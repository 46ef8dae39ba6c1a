/*
 * Starts the Python test server as a child process, learns its two ports from the first line it
 * prints, and builds addresses from them. It also reads the JSON that /echo answers with.
 */
#include "http/http_test_server.h"

#include <chrono>
#include <sstream>
#include <stdexcept>

#include "support/test_paths.h"

namespace nivra::test {
namespace {

// Encodes the target so that it stays one query value: ':' is 0x3A and becomes "%3A", '/' becomes
// "%2F".
std::string percentEncode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    // Unsigned, because a negative char would shift to a negative index into kHex.
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '_' || c == '.' || c == '~') {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            encoded += kHex[c >> 4];
            encoded += kHex[c & 0xF];
        }
    }
    return encoded;
}

}  // namespace

HttpTestServer::HttpTestServer() {
    m_process =
        ChildProcess::start({.argv = {NIVRA_PYTHON, paths::httpTestServer()}, .environment = {}});
    if (!m_process) {
        throw std::runtime_error("the HTTP test server did not start");
    }
    // If no line arrives in time, the empty text fails the extraction below and the constructor
    // throws.
    const auto line = m_process->readLine(std::chrono::seconds(30));
    std::istringstream words(line.value_or(""));
    std::string word;
    if (!(words >> word >> m_ports[0] >> m_ports[1]) || word != "ports") {
        throw std::runtime_error("the HTTP test server did not report its ports");
    }
}

std::string HttpTestServer::url(std::string_view path, int server) const {
    return "http://127.0.0.1:" + std::to_string(m_ports[server]) + std::string(path);
}

std::string HttpTestServer::redirectTo(std::string_view target) const {
    return url("/redirect?to=" + percentEncode(target));
}

void HttpTestServer::stop() {
    if (m_process) {
        m_process->stop();
    }
}

nlohmann::json parseEcho(std::string_view body) {
    // With exceptions off, malformed text yields a discarded value, which echoedHeader then treats
    // as having no headers.
    return nlohmann::json::parse(body, nullptr, false);
}

std::optional<std::string> echoedHeader(const nlohmann::json& echo, std::string_view name) {
    if (!echo.is_object()) {
        return std::nullopt;
    }
    for (const auto& header : echo["headers"]) {
        if (header[0].get<std::string>() == name) {
            return header[1].get<std::string>();
        }
    }
    return std::nullopt;
}

}  // namespace nivra::test
