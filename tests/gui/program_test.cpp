// The program itself under a display: it starts, shows MainWindow with its tabs and the
// navigation bar, asks before closing and ends after Yes.

#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/stand_in_server.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"
#include "support/wait_until.h"

namespace nivra {
namespace {

using namespace std::chrono_literals;

// Commands go through a FIFO; answers come on the program's standard output.
class DrivenProgram {
public:
    explicit DrivenProgram(const std::string& serviceBase,
                           const std::map<std::string, std::string>& environment = {},
                           const std::vector<std::string>& arguments = {}) {
        m_fifo = m_dir.path() / "commands";
        EXPECT_EQ(::mkfifo(m_fifo.c_str(), 0600), 0);
        test::ChildProcess::Options options;
        options.argv = {test::paths::program()};
        options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
        options.environment = {
            {"NIVRA_TEST_DRIVER", m_fifo.string()},
            // The local stand-in of the service: nothing leaves the machine.
            {"NIVRA_SERVICE_BASE", serviceBase},
            {"NIVRA_ANNOUNCEMENT_URL", ""},
            {"QT_QPA_PLATFORM", "xcb"},
        };
        for (const auto& [name, value] : environment) {
            options.environment[name] = value;
        }
        m_process = test::ChildProcess::start(options);
    }

    bool started() const { return m_process.has_value(); }

    // The first line starting with `name` (other lines, such as the program's own, are skipped).
    std::optional<std::string> awaitLine(const std::string& name,
                                         std::chrono::milliseconds timeout = 60s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            std::optional<std::string> line = m_process->readLine(left);
            if (!line) {
                return std::nullopt;
            }
            if (line->rfind(name, 0) == 0) {
                return line->substr(std::min(line->size(), name.size() + 1));
            }
        }
        return std::nullopt;
    }

    std::optional<std::string> ask(const std::string& command, const std::string& name) {
        if (!m_commands.is_open()) {
            m_commands.open(m_fifo);  // the program holds the reading end open
        }
        m_commands << command << '\n' << std::flush;
        return awaitLine(name);
    }

    test::ChildProcess& process() { return *m_process; }

private:
    test::TempDir m_dir;
    std::filesystem::path m_fifo;
    std::optional<test::ChildProcess> m_process;
    std::ofstream m_commands;
};

TEST(Program, StartsShowsItsWindowAndEndsAfterTheCloseIsConfirmed) {
    test::StandInServer service;
    DrivenProgram program(service.baseUrl());
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.awaitLine("ready")) << "MainWindow was not created";

    const auto state = nlohmann::json::parse(program.ask("state", "state").value_or("{}"));
    EXPECT_EQ(state.value("title", ""), "Nivra");
    EXPECT_EQ(state.value("tabs", nlohmann::json::array()),
              (nlohmann::json{"简书登录", "文档管理", "编辑文档"}));
    EXPECT_EQ(state.value("page", -1), 0);
    EXPECT_EQ(state.value("width", 0), 850);
    EXPECT_EQ(state.value("height", 0), 700);

    // The navigation bar is a page of its own; its text arrives once the page has run
    // setName('等待登陆').
    std::string navText;
    for (int attempt = 0; attempt < 100 && navText.find("等待登陆") == std::string::npos;
         ++attempt) {
        const auto answer =
            nlohmann::json::parse(program.ask("nav-text", "nav-text").value_or("null"));
        navText = answer.is_string() ? answer.get<std::string>() : "";  // null: no view yet
    }
    EXPECT_NE(navText.find("等待登陆"), std::string::npos) << navText;

    const std::string shot = std::string(test::paths::screenshotDir()) + "/nivra_main_window.png";
    EXPECT_EQ(program.ask("screenshot " + shot, "screenshot"), "ok");
    EXPECT_TRUE(std::filesystem::file_size(shot) > 0);

    EXPECT_EQ(program.ask("close", "close"), "requested");
    std::string modal;
    for (int attempt = 0; attempt < 100 && modal.empty(); ++attempt) {
        modal =
            nlohmann::json::parse(program.ask("state", "state").value_or("{}")).value("modal", "");
    }
    EXPECT_EQ(modal, "是否退出Nivra？");
    EXPECT_TRUE(program.process().isRunning()) << "the window closed before the answer";
    EXPECT_EQ(program.ask("answer yes", "answer"), "ok");

    // The program ends by itself, with status 0 (looked at without reaping it, so that stop()
    // reaps it and gives the status).
    const pid_t pid = program.process().pid();
    EXPECT_TRUE(test::waitUntil(
        [pid] {
            siginfo_t info{};
            return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) ==
                       0 &&
                   info.si_pid == pid;
        },
        60s))
        << "the program did not end";
    const int status = program.process().stop(5s);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A run that crashed left its sign-in profile behind: a stale lock and a half-written cookie
// database. The program still starts, signed out, with the sign-in form and the navigation
// bar's waiting text, and keeps answering.
TEST(Program, StartsSignedOutFromAProfileACrashedRunLeftBehind) {
    test::TempDir dataHome;
    const std::filesystem::path profile = dataHome.path() / "nivra" / "sign-in-profile";
    std::filesystem::create_directories(profile);
    std::filesystem::permissions(dataHome.path() / "nivra", std::filesystem::perms::owner_all);
    std::filesystem::permissions(profile, std::filesystem::perms::owner_all);
    std::ofstream(profile / "Cookies", std::ios::binary)
        << std::string("SQLite format 3") + std::string(300, '\x7f');
    std::ofstream(profile / "Cookies-journal", std::ios::binary) << std::string(512, '\x01');
    std::filesystem::create_symlink("crashed-host-4242", profile / "SingletonLock");

    test::StandInServer service;
    DrivenProgram program(service.baseUrl(), {{"XDG_DATA_HOME", dataHome.path().string()}});
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.awaitLine("ready")) << "MainWindow was not created";
    std::string navText;
    for (int attempt = 0; attempt < 100 && navText.find("等待登陆") == std::string::npos;
         ++attempt) {
        const auto answer =
            nlohmann::json::parse(program.ask("nav-text", "nav-text").value_or("null"));
        navText = answer.is_string() ? answer.get<std::string>() : "";
    }
    EXPECT_NE(navText.find("等待登陆"), std::string::npos) << navText;
    const auto state = nlohmann::json::parse(program.ask("state", "state").value_or("{}"));
    EXPECT_EQ(state.value("page", -1), 0) << "the sign-in form";
    EXPECT_TRUE(program.process().isRunning());
    program.process().stop(5s);
}

// The writer signed out last, and the run ended before the engine had forgotten the session
// (its cookie file is written in batches): the next start empties the sign-in profile before
// the engine opens it, and keeps the signed-out mark until the next sign-in.
TEST(Program, StartsWithAnEmptiedProfileAfterASignOut) {
    test::TempDir dataHome;
    const std::filesystem::path profile = dataHome.path() / "nivra" / "sign-in-profile";
    std::filesystem::create_directories(profile / "Local Storage" / "leveldb");
    std::filesystem::permissions(dataHome.path() / "nivra", std::filesystem::perms::owner_all);
    std::filesystem::permissions(profile, std::filesystem::perms::owner_all);
    std::ofstream(profile / "Local Storage" / "leveldb" / "planted.log") << "the site's data";
    std::ofstream(profile / "Cookies", std::ios::binary) << "left by the signed-out run";
    std::ofstream(profile / "nivra-signed-out") << "signed out";

    test::StandInServer service;
    DrivenProgram program(service.baseUrl(), {{"XDG_DATA_HOME", dataHome.path().string()}});
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.awaitLine("ready")) << "MainWindow was not created";
    EXPECT_FALSE(std::filesystem::exists(profile / "Local Storage" / "leveldb" / "planted.log"));
    EXPECT_NE(test::readFileBytes(profile / "Cookies"), "left by the signed-out run");
    EXPECT_TRUE(std::filesystem::exists(profile / "nivra-signed-out"));
    const auto state = nlohmann::json::parse(program.ask("state", "state").value_or("{}"));
    EXPECT_EQ(state.value("page", -1), 0) << "the sign-in form";
    program.process().stop(5s);
}

// A file named on the command line opens in the editor at start, without signing in; a name
// that begins with a dash is a file after "--".
TEST(Program, OpensTheFileNamedOnTheCommandLine) {
    test::TempDir folder;
    const std::filesystem::path file = folder.path() / "-草稿 一.md";
    std::ofstream(file, std::ios::binary) << "# \xE6\xA0\x87\xE9\xA2\x98\r\n";
    test::StandInServer service;
    DrivenProgram program(service.baseUrl(), {{"XDG_CONFIG_HOME", folder.path().string()}},
                          {"--", file.string()});
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.awaitLine("ready")) << "MainWindow was not created";
    nlohmann::json state;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            state = nlohmann::json::parse(program.ask("state", "state").value_or("{}"));
            return state.value("page", -1) == 2;
        },
        30s, 200ms))
        << state.dump();
    EXPECT_EQ(state.value("titleBox", ""), "-草稿 一.md");
    // The preview shows the file's text without an edit first: it was loading when the file
    // opened.
    std::string preview;
    EXPECT_TRUE(test::waitUntil(
        [&] {
            const auto shown =
                nlohmann::json::parse(program.ask("preview-text", "preview-text").value_or("null"));
            preview = shown.is_string() ? shown.get<std::string>() : "";
            return preview.find("标题") != std::string::npos;
        },
        30s, 200ms))
        << preview;
    const std::string shot = std::string(test::paths::screenshotDir()) + "/nivra_startup_file.png";
    EXPECT_EQ(program.ask("screenshot " + shot, "screenshot"), "ok");
    program.process().stop(5s);
}

}  // namespace
}  // namespace nivra
