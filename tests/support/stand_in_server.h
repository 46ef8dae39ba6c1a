#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/child_process.h"
#include "support/local_http.h"

namespace nivra::test {

// One request as the stand-in service received it.
struct RecordedRequest {
    int index = 0;
    std::string server;  // "service" or "storage"
    std::string method;
    std::string target;  // path and query as sent
    HeaderList headers;  // in the order sent, names as sent
    std::string body;    // the exact bytes
};

// The stand-in service (tests/stand_in/stand_in.py) running as a child process on free ports of
// 127.0.0.1 for the life of this object, with the calls tests use to set it up and read it back.
// Every set-up call throws std::runtime_error when the stand-in does not answer as expected.
class StandInServer {
public:
    struct Options {
        bool seed = false;               // start with the demo account and its notes
        std::filesystem::path dataFile;  // load from and save to this file when not empty
    };

    explicit StandInServer(const Options& options);
    StandInServer() : StandInServer(Options{}) {}

    const std::string& baseUrl() const { return m_baseUrl; }      // "http://127.0.0.1:<port>"
    const std::string& uploadUrl() const { return m_uploadUrl; }  // the storage endpoint
    int port() const { return m_port; }

    // Replaces everything the stand-in holds by the data document (see tests/stand_in/README.md).
    void putState(const nlohmann::json& state);
    nlohmann::json state();
    // Signs the user in and gives the cookie text a browser would hold afterwards.
    std::string sessionCookie(std::string_view userName);

    void addFault(const nlohmann::json& rule);
    void clearFaults();

    std::vector<RecordedRequest> requests();
    void clearRequests();

    // A plain GET of an address served by the stand-in (for example an uploaded image).
    LocalHttpAnswer fetch(std::string_view url);

    // Stops the child process; the stand-in's ports then refuse connections.
    void stop();

private:
    nlohmann::json admin(std::string_view method, std::string_view path,
                         const std::optional<nlohmann::json>& body = std::nullopt);

    std::optional<ChildProcess> m_process;
    std::string m_baseUrl;
    std::string m_uploadUrl;
    int m_port = 0;
};

}  // namespace nivra::test
