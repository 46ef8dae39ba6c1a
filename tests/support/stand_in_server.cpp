#include "support/stand_in_server.h"

#include <stdexcept>

#include "support/test_paths.h"

namespace nivra::test {

StandInServer::StandInServer(const Options& options) {
    ChildProcess::Options child;
    child.argv = {NIVRA_PYTHON, paths::standInScript(), "--port", "0", "--exit-on-stdin-close"};
    if (options.seed) {
        child.argv.emplace_back("--seed");
    }
    if (!options.dataFile.empty()) {
        child.argv.emplace_back("--data");
        child.argv.push_back(options.dataFile.string());
    }
    // Keeps Python from leaving compiled bytecode files beside the script.
    child.environment["PYTHONDONTWRITEBYTECODE"] = "1";
    m_process = ChildProcess::start(child);
    if (!m_process) {
        throw std::runtime_error("cannot start the stand-in service");
    }
    // The stand-in prints its addresses only once it listens, so these lines mean it is ready.
    const auto base = m_process->readLine(std::chrono::seconds(30));
    // The order is fixed: the base address comes first, the upload address second. Each line has
    // its own 30 seconds.
    const auto upload = m_process->readLine(std::chrono::seconds(30));
    if (!base || !upload) {
        throw std::runtime_error("the stand-in service did not report its addresses");
    }
    m_baseUrl = *base;
    m_uploadUrl = *upload;
    m_port = splitLocalUrl(m_baseUrl).port;
    if (m_port == 0 || splitLocalUrl(m_uploadUrl).port == 0) {
        throw std::runtime_error("the stand-in service reported unexpected addresses");
    }
}

nlohmann::json StandInServer::admin(std::string_view method, std::string_view path,
                                    const std::optional<nlohmann::json>& body) {
    const std::string text = body ? body->dump() : std::string();
    const auto answer =
        localHttp(m_port, method, path, text, {{"Content-Type", "application/json"}});
    // Any status but 200 throws, including the 0 that localHttp() gives when no answer arrived.
    if (answer.status != 200) {
        throw std::runtime_error("stand-in admin call failed: " + std::string(method) + " " +
                                 std::string(path) + " gave " + std::to_string(answer.status) +
                                 " " + answer.body);
    }
    // An empty body becomes a null value, because parse would throw on empty text.
    return answer.body.empty() ? nlohmann::json() : nlohmann::json::parse(answer.body);
}

void StandInServer::putState(const nlohmann::json& state) {
    admin("PUT", "/__admin/state", state);
}

nlohmann::json StandInServer::state() {
    return admin("GET", "/__admin/state");
}

std::string StandInServer::sessionCookie(std::string_view userName) {
    return admin("POST", "/__admin/sessions", nlohmann::json{{"user", userName}})
        .at("cookie")
        .get<std::string>();
}

void StandInServer::addFault(const nlohmann::json& rule) {
    admin("POST", "/__admin/faults", rule);
}

void StandInServer::clearFaults() {
    admin("DELETE", "/__admin/faults");
}

// Takes one call for the list and one more per entry for its body, which arrives as raw bytes and
// so need not be valid JSON text. The bodies are found by the index in the list, so clearing the
// requests meanwhile would break the lookup.
std::vector<RecordedRequest> StandInServer::requests() {
    std::vector<RecordedRequest> result;
    for (const auto& entry : admin("GET", "/__admin/requests")) {
        RecordedRequest request;
        request.index = entry.at("index").get<int>();
        request.server = entry.at("server").get<std::string>();
        request.method = entry.at("method").get<std::string>();
        request.target = entry.at("target").get<std::string>();
        // Headers come as name and value pairs in an array, which keeps their order and any
        // repeated names.
        for (const auto& header : entry.at("headers")) {
            request.headers.emplace_back(header.at(0).get<std::string>(),
                                         header.at(1).get<std::string>());
        }
        const auto body = localHttp(m_port, "GET",
                                    "/__admin/requests/" + std::to_string(request.index) + "/body");
        if (body.status != 200) {
            throw std::runtime_error("stand-in admin call failed: request body");
        }
        request.body = body.body;
        result.push_back(std::move(request));
    }
    return result;
}

void StandInServer::clearRequests() {
    admin("DELETE", "/__admin/requests");
}

// Takes the port from the address, so it reaches the upload address as well. An address that is
// not local gives status 0 without a request, and error statuses are returned, not thrown.
LocalHttpAnswer StandInServer::fetch(std::string_view url) {
    const auto address = splitLocalUrl(url);
    if (address.port == 0) {
        return {};
    }
    return localHttp(address.port, "GET", address.target);
}

void StandInServer::stop() {
    if (m_process) {
        m_process->stop();
    }
}

}  // namespace nivra::test
