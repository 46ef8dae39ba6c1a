#include "service_client/service_client_fixture.h"

#include <strings.h>

#include "text/conversions.h"

namespace nivra::test {

// Shared by the tests of a suite, so faults, data and recorded requests outlast a test until the
// next SetUp resets them.
std::unique_ptr<StandInServer> ServiceClientTest::s_server;

// Starts with one user and no notebooks or notes. The username has to stay "demo", since SetUp
// asks for the session of that name.
ServiceData::ServiceData() {
    m_state = {{"users", nlohmann::json::array({{{"id", 1},
                                                 {"username", "demo"},
                                                 {"password", "test-password"},
                                                 {"nickname", "演示用户"},
                                                 {"slug", "a1b2c3d4"}}})},
               {"notebooks", nlohmann::json::array()},
               {"notes", nlohmann::json::array()},
               {"images", nlohmann::json::object()}};
}

ServiceData& ServiceData::nickname(const std::string& text) {
    m_state["users"][0]["nickname"] = text;
    return *this;
}

// Assigns the notebook to user 1, the one the constructor creates.
ServiceData& ServiceData::notebook(int id, const std::string& name) {
    m_state["notebooks"].push_back({{"id", id}, {"user_id", 1}, {"name", name}});
    return *this;
}

// Neither the notebook's existence nor a repeated id is checked; the note is appended as given.
ServiceData& ServiceData::note(int id, int notebookId, const std::string& title,
                               const std::string& content, int autosaveControl) {
    m_state["notes"].push_back({{"id", id},
                                {"notebook_id", notebookId},
                                {"title", title},
                                {"content", content},
                                {"autosave_control", autosaveControl}});
    return *this;
}

// Many tests rely on these values: note 1001 has text and counter 7, so its next save sends 8;
// note 1002 is empty with counter 0; notebook 102 has no notes.
ServiceData defaultData() {
    ServiceData data;
    data.notebook(101, "日记")
        .notebook(102, "空文集")
        .note(1001, 101, "第一天", "# 你好\n\n正文 😀\n", 7)
        .note(1002, 101, "第二天", "", 0);
    return data;
}

void ServiceClientTest::SetUpTestSuite() {
    s_server = std::make_unique<StandInServer>();
}

void ServiceClientTest::TearDownTestSuite() {
    s_server.reset();
}

void ServiceClientTest::SetUp() {
    // Ends SetUp before a null server is used. A derived fixture with its own SetUpTestSuite must
    // therefore call this class's version first.
    ASSERT_TRUE(s_server);
    s_server->clearFaults();
    // The state goes in before the session is requested, because the user demo comes with it.
    // restart stands last, as it needs both the session and the client.
    s_server->putState(defaultData().json());
    m_session = s_server->sessionCookie("demo");
    m_client = std::make_unique<ServiceClient>(addresses());
    restart();
}

// A fixture that replaces m_client after SetUp has to call this again, or the new client has no
// cookie.
void ServiceClientTest::restart() {
    m_client->setCookie(m_session);
    s_server->clearRequests();
}

// The id is compared as a number, and the note is returned as a copy. An unknown id gives JSON
// null, on which at() throws, so a test reading a member of a missing note fails.
nlohmann::json ServiceClientTest::noteState(int id) {
    const auto state = s_server->state();
    for (const auto& note : state.at("notes")) {
        if (note.at("id") == id) {
            return note;
        }
    }
    return {};
}

// Removes the headers that belong to the transport and keeps the order and spelling of the rest,
// so tests can compare whole lists.
HeaderList clientHeaders(const HeaderList& headers, const std::string& session) {
    static const std::set<std::string> transportHeaders = {"host", "content-length", "expect",
                                                           "connection", "transfer-encoding"};
    HeaderList result;
    for (const auto& [name, value] : headers) {
        std::string lower = name;
        for (auto& c : lower) {
            // The cast matters: tolower is undefined for a negative char other than EOF.
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        if (transportHeaders.count(lower) != 0) {
            continue;
        }
        if (lower == "cookie") {
            // The whole cookie text must equal the session's; an added or reordered item already
            // gives the other placeholder.
            result.emplace_back(name, value == session ? "<session>" : "<other cookie text>");
        } else {
            result.emplace_back(name, value);
        }
    }
    return result;
}

namespace {

// Splits each Cookie header into name and value pairs, in order and with duplicates kept; several
// Cookie headers add to one list.
std::vector<std::pair<std::string, std::string>> cookieItems(const HeaderList& headers) {
    std::vector<std::pair<std::string, std::string>> items;
    for (const auto& [name, value] : headers) {
        // Names in any case: behind an HTTP/2 front the header arrives as "cookie".
        if (name.size() != 6 || strncasecmp(name.c_str(), "cookie", 6) != 0) {
            continue;
        }
        std::size_t start = 0;
        // For "a=1; b=2", 8 characters long, the first item ends at 3, the second starts at 4 with
        // a space that is trimmed, and start then becomes 9, which ends the loop.
        while (start <= value.size()) {
            auto end = value.find(';', start);
            if (end == std::string::npos) {
                end = value.size();
            }
            std::string item = value.substr(start, end - start);
            while (!item.empty() && item.front() == ' ') {
                item.erase(0, 1);
            }
            // Splits at the first equals sign, so a value may contain more of them; an item
            // without one is skipped.
            const auto equals = item.find('=');
            if (equals != std::string::npos) {
                items.emplace_back(item.substr(0, equals), item.substr(equals + 1));
            }
            start = end + 1;
        }
    }
    return items;
}

}  // namespace

std::set<std::string> cookieNames(const HeaderList& headers) {
    std::set<std::string> names;
    for (const auto& item : cookieItems(headers)) {
        names.insert(item.first);
    }
    return names;
}

// The first item of the name wins. A missing cookie and one with an empty value both give "",
// which is how tests check that a cookie is gone.
std::string cookieValue(const HeaderList& headers, const std::string& name) {
    for (const auto& item : cookieItems(headers)) {
        if (item.first == name) {
            return item.second;
        }
    }
    return "";
}

std::string editorContent(const std::string& utf8) {
    std::string escaped;
    for (const char c : utf8) {
        if (c == '\\') {
            escaped += "\\\\";
        } else if (c == '\n') {
            escaped += "\\n";
        } else if (c == '\t') {
            escaped += "\\t";
        } else {
            escaped += c;
        }
    }
    return utf8ToGbk(escaped);
}

}  // namespace nivra::test
