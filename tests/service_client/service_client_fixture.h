#pragma once

// A ServiceClient signed in to a stand-in service that runs for the whole test suite. Every
// test starts from the same data, without faults and with an empty request log.

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "service_client/service_client.h"
#include "support/stand_in_server.h"

namespace nivra::test {

// Data documents for the stand-in, built in a test's own words.
class ServiceData {
public:
    ServiceData();
    ServiceData& nickname(const std::string& text);
    ServiceData& notebook(int id, const std::string& name);
    ServiceData& note(int id, int notebookId, const std::string& title, const std::string& content,
                      int autosaveControl);
    const nlohmann::json& json() const { return m_state; }

private:
    nlohmann::json m_state;
};

// Notebooks 101 "日记" (notes 1001 with counter 7 and 1002 with counter 0) and 102 "空文集".
ServiceData defaultData();

class ServiceClientTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;

    static StandInServer& server() { return *s_server; }
    ServiceAddresses addresses() const { return {s_server->baseUrl(), s_server->uploadUrl()}; }
    // Forgets the requests so far and gives the client the session cookie again.
    void restart();
    nlohmann::json noteState(int id);

    std::unique_ptr<ServiceClient> m_client;
    std::string m_session;  // the cookie text of the signed-in demo user; never printed

private:
    static std::unique_ptr<StandInServer> s_server;
};

// The headers the client chose, in order: those the transport adds by itself (host, body
// length, connection handling) are left out, and a Cookie value is replaced by
// "<session>" when it equals the session's cookie text, else by "<other cookie text>", so that
// failure messages never show a cookie.
HeaderList clientHeaders(const HeaderList& headers, const std::string& session);

// Names of the cookies in a Cookie header value ("a=1; b=2" gives {"a", "b"}).
std::set<std::string> cookieNames(const HeaderList& headers);
// The value of one cookie in the Cookie header, "" when absent.
std::string cookieValue(const HeaderList& headers, const std::string& name);

// The text the editor hands to saveNote: backslashes doubled, line feeds and tabs written as
// \n and \t, then converted to program text.
std::string editorContent(const std::string& utf8);

}  // namespace nivra::test
