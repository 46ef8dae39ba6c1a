#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "support/child_process.h"

namespace nivra::test {

// tests/support/http_test_server.py running on two free ports of 127.0.0.1 for the life
// of this object. Throws std::runtime_error when it does not start.
class HttpTestServer {
public:
    HttpTestServer();

    // "http://127.0.0.1:<port of server 0 or 1><path>"
    std::string url(std::string_view path, int server = 0) const;
    // An address on server 0 that redirects to `target`.
    std::string redirectTo(std::string_view target) const;
    void stop();

private:
    std::optional<ChildProcess> m_process;
    int m_ports[2] = {0, 0};
};

// The JSON that /echo answers with; its "headers" as a list of [name, value].
nlohmann::json parseEcho(std::string_view body);
// The value of the first header named `name` (exact case) in an /echo answer.
std::optional<std::string> echoedHeader(const nlohmann::json& echo, std::string_view name);

}  // namespace nivra::test
