// The service client against a service that fails in every way the stand-in can fail: each
// operation returns (bounded by the client's time limits), gives its empty result, and the
// client works again once the service does.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "service_client/service_client_fixture.h"
#include "support/local_http.h"
#include "support/temp_dir.h"
#include "text/base64.h"

namespace nivra::test {
namespace {

namespace fs = std::filesystem;

// What every operation of the client gave.
struct Outcome {
    std::string avatar = "unset";
    std::string nickname = "unset";
    std::vector<ListedNotebook> notebooks;
    std::vector<ListedNote> notes;
    std::optional<std::string> content = "unset";
    std::vector<int> writes = std::vector<int>(5, -1);  // save, notebook +/-, note +/-
    std::string uploaded = "unset";
};

// Runs every operation of the client once. With `together`, each on its own thread at the same
// time, as the loaders, saves and uploads of the program may overlap.
Outcome runEveryOperation(ServiceClient& client, const fs::path& image, bool together) {
    Outcome out;
    const std::vector<std::function<void()>> operations = {
        [&] { client.fetchUserInfo(out.avatar, out.nickname); },
        [&] { out.notebooks = client.listNotebooks().entries; },
        [&] { out.notes = client.listNotes("101").entries; },
        [&] { out.content = client.getNoteContent("1001"); },
        [&] { out.writes[0] = client.saveNote("101", "1001", "x", "x"); },
        [&] { out.writes[1] = client.createNotebook("x"); },
        [&] { out.writes[2] = client.deleteNotebook("102"); },
        [&] { out.writes[3] = client.createNote("x", "101"); },
        [&] { out.writes[4] = client.deleteNote("1002"); },
        [&] {
            std::string name;
            out.uploaded = client.uploadImage(image.string(), name);
        },
    };
    if (!together) {
        for (const auto& operation : operations)
            operation();
        return out;
    }
    std::vector<std::thread> threads;
    for (const auto& operation : operations)
        threads.emplace_back(operation);
    for (auto& thread : threads)
        thread.join();
    return out;
}

constexpr int kNoSuccess = -1;  // any status but 2xx

void expectEmpty(const Outcome& out, int writeStatus) {
    EXPECT_EQ(out.avatar, "");
    EXPECT_EQ(out.nickname, "");
    EXPECT_TRUE(out.notebooks.empty()) << out.notebooks.size() << " notebooks";
    EXPECT_TRUE(out.notes.empty()) << out.notes.size() << " notes";
    EXPECT_FALSE(out.content.has_value());
    for (const int status : out.writes) {
        if (writeStatus == kNoSuccess) {
            EXPECT_FALSE(status >= 200 && status < 300) << status;
        } else {
            EXPECT_EQ(status, writeStatus);
        }
    }
    EXPECT_EQ(out.uploaded, "");
}

enum class Setup { Rule, ServiceDown, SessionEnded };

struct FaultCase {
    const char* name;  // also the test's name
    Setup setup;
    nlohmann::json rule;  // for every path of the service and of the storage
    int writeStatus;
    bool together = false;
};

// Stands for the address of another host in a redirect rule.
constexpr const char* kOtherHost = "<other host>";

const FaultCase kFaults[] = {
    {"ServiceDown", Setup::ServiceDown, {}, 0},
    // Far longer than the client waits; operations overlap as in the program.
    {"SlowerThanTheTimeLimits", Setup::Rule, {{"delay_ms", 120000}}, 0, true},
    // Never still long enough for the stall limit: the overall limit ends it.
    {"TricklingPastTheOverallLimit",
     Setup::Rule,
     {{"body", std::string(4000, 'x')}, {"drip_ms", 50}},
     0,
     true},
    {"ServerError", Setup::Rule, {{"status", 500}, {"body", "<h1>500</h1>"}}, 500},
    {"SessionEndedOnTheServer", Setup::SessionEnded, {}, 401},
    {"StaleCounter", Setup::Rule, {{"status", 409}}, 409},
    {"NotJson", Setup::Rule, {{"body", "\x01\x02<html>{[\"oops"}}, 200},
    // Shapes a content reader or the upload must not take for data.
    {"JsonOfAnotherShape", Setup::Rule, {{"body", R"({"content":["x"],"token":{}})"}}, 200},
    {"NestedBeyondAnyLimit", Setup::Rule, {{"body", std::string(100000, '[')}}, 200},
    {"ZeroAndInvalidBytes",
     Setup::Rule,
     {{"body_base64",
       base64Encode(std::string_view("[{\"id\":1,\"name\":\"\xFF\xFE\0\",\"x\":\"\x80\"}]", 30))}},
     200},
    {"Truncated", Setup::Rule, {{"truncate", true}}, kNoSuccess},
    // Past the default answer cap: a failure, never 50 MiB held in memory.
    {"VeryLarge50MiB", Setup::Rule, {{"large_bytes", 50 * 1024 * 1024}}, kNoSuccess},
    {"RedirectToAnotherHost", Setup::Rule, {{"redirect", kOtherHost}}, kNoSuccess},
};

void PrintTo(const FaultCase& c, std::ostream* out) {
    *out << c.name;
}

class ServiceFaults : public ServiceClientTest, public ::testing::WithParamInterface<FaultCase> {};

// Limits short enough for the slow faults to end in seconds, long enough for a loaded machine.
const RequestLimits kShortLimits{.connectMs = 5000, .stallMs = 2000, .totalMs = 5000};

TEST_P(ServiceFaults, GiveEmptyResultsAndTheClientRecovers) {
    const FaultCase& c = GetParam();
    m_client =
        std::make_unique<ServiceClient>(addresses(), ServiceConnection{.limits = kShortLimits});
    restart();
    TempDir folder;
    const fs::path image = folder.writeFile("a.png", "PNG");
    if (c.setup == Setup::ServiceDown) {
        StandInServer stopped;
        ServiceClient client({stopped.baseUrl(), stopped.uploadUrl()}, {.limits = kShortLimits});
        stopped.stop();
        client.setCookie(m_session);
        expectEmpty(runEveryOperation(client, image, c.together), c.writeStatus);
        return;
    }
    if (c.setup == Setup::SessionEnded) {
        // The user signed out elsewhere: the client still holds the cookie.
        localHttp(server().port(), "GET", "/sign_out", {}, {{"Cookie", m_session}});
    } else {
        auto rule = c.rule;
        rule["path_prefix"] = "/";
        if (rule.contains("redirect")) {
            rule["redirect"] =
                "http://localhost:" + std::to_string(splitLocalUrl(server().uploadUrl()).port) +
                "/elsewhere";
        } else {
            auto onStorage = rule;
            onStorage["server"] = "storage";
            server().addFault(onStorage);
        }
        server().addFault(rule);
    }
    expectEmpty(runEveryOperation(*m_client, image, c.together), c.writeStatus);
    if (c.setup == Setup::SessionEnded)
        return;

    // The same client, once the service answers again: nothing of the fault stuck to it.
    server().clearFaults();
    EXPECT_FALSE(m_client->listNotebooks().entries.empty());
    EXPECT_TRUE(m_client->getNoteContent("1001").has_value());
}

INSTANTIATE_TEST_SUITE_P(Table, ServiceFaults, ::testing::ValuesIn(kFaults),
                         [](const auto& row) { return std::string(row.param.name); });

// An object answering a list with a "length" member is not a list of that many entries: with a
// large "length" it would fill memory with empty entries.
TEST_F(ServiceClientTest, AListAnswerThatIsNoArrayGivesNoEntries) {
    for (const char* body : {R"({"length":3})", R"({"length":2147483647})"}) {
        SCOPED_TRACE(body);
        server().clearFaults();
        server().addFault({{"path_prefix", "/author/notebooks"}, {"body", body}});
        const std::vector<ListedNotebook> notebooks = m_client->listNotebooks().entries;
        const std::vector<ListedNote> notes = m_client->listNotes("101").entries;
        EXPECT_TRUE(notebooks.empty()) << notebooks.size() << " entries";
        EXPECT_TRUE(notes.empty()) << notes.size() << " entries";
    }
}

}  // namespace
}  // namespace nivra::test
