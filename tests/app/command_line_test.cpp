#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "support/test_paths.h"

namespace nivra {
namespace {

TEST(CommandLine, OwnOptionsDecideEverythingElseRuns) {
    using enum CommandLineAction;
    struct Case {
        std::vector<std::string_view> arguments;
        CommandLineAction action;
    };
    const Case cases[] = {
        {{}, Run},
        {{"--help"}, ShowHelp},
        {{"-h"}, ShowHelp},
        {{"--version"}, ShowVersion},
        // Qt's and Chromium's own options are theirs to read.
        {{"-platform", "xcb", "--remote-debugging-port=9222"}, Run},
        {{"-style", "Fusion", "--version"}, ShowVersion},
        {{"--version", "--help"}, ShowVersion},
        {{"--help", "--version"}, ShowHelp},
        // After "--" nothing is an option: a file may be called --help.
        {{"--", "--help"}, Run},
        // Near misses are no options of ours.
        {{"-help"}, Run},
        {{"--Help"}, Run},
        {{"--version=1"}, Run},
        {{"-v"}, Run},
    };
    for (const Case& c : cases) {
        std::string trace;
        for (std::string_view a : c.arguments) {
            trace += std::string(a) + " ";
        }
        SCOPED_TRACE(trace);
        EXPECT_EQ(commandLineAction(c.arguments), c.action);
    }
}

TEST(CommandLine, TheFileToOpenIsTheFirstArgumentThatIsNoOption) {
    struct Case {
        std::vector<std::string> arguments;
        std::optional<std::string> file;
    };
    const Case cases[] = {
        {{}, std::nullopt},
        {{"notes.md"}, "notes.md"},
        {{"--disable-gpu", "我的 笔记.md"}, "我的 笔记.md"},
        {{"a.md", "b.md"}, "a.md"},
        // A name that begins with a dash comes after "--".
        {{"-x.md"}, std::nullopt},
        {{"--", "-x.md"}, "-x.md"},
        {{"--", "--"}, "--"},
        {{"--"}, std::nullopt},
        {{""}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.empty() ? "(none)" : c.arguments.front());
        EXPECT_EQ(fileArgument(c.arguments), c.file);
    }
}

TEST(CommandLine, VersionIsTheProjectsVersionOnOneLine) {
    EXPECT_TRUE(std::regex_match(versionText(), std::regex("nivra [0-9]+\\.[0-9]+\\.[0-9]+\n")))
        << versionText();
}

TEST(CommandLine, HelpShowsTheAddressesAsTheyAreNow) {
    setenv("NIVRA_SERVICE_BASE", "http://127.0.0.1:8123/", 1);
    setenv("NIVRA_ANNOUNCEMENT_URL", "", 1);
    const std::string help = helpText();
    unsetenv("NIVRA_SERVICE_BASE");
    unsetenv("NIVRA_ANNOUNCEMENT_URL");
    EXPECT_NE(help.find("now: http://127.0.0.1:8123\n"), std::string::npos) << help;
    EXPECT_NE(help.find("NIVRA_ANNOUNCEMENT_URL\n      the page the About window reads; now: "),
              std::string::npos)
        << help;
    for (std::string_view folder : {"$XDG_CONFIG_HOME", "$XDG_STATE_HOME", "$XDG_DATA_HOME"}) {
        EXPECT_NE(help.find(folder), std::string::npos) << folder;
    }
}

// Every environment variable of the program's own (a quoted "NIVRA_..." name in its sources)
// is explained by --help, so a new one cannot be added without telling the user.
TEST(CommandLine, HelpNamesEveryVariableTheProgramReads) {
    // Read only by the test driver that the end-to-end tests switch on.
    const std::set<std::string> testOnly = {"NIVRA_TEST_DRIVER"};
    const std::regex quotedName("\"(NIVRA_[A-Z0-9_]+)\"");
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(
             std::filesystem::path(test::paths::sourceDir()) / "src")) {
        const std::string extension = entry.path().extension().string();
        if (extension != ".cpp" && extension != ".h") {
            continue;
        }
        std::ifstream file(entry.path());
        std::stringstream text;
        text << file.rdbuf();
        const std::string source = text.str();
        for (std::sregex_iterator m(source.begin(), source.end(), quotedName), end; m != end; ++m) {
            names.insert((*m)[1].str());
        }
    }
    ASSERT_TRUE(names.count("NIVRA_SERVICE_BASE")) << "the source scan found nothing";
    const std::string help = helpText();
    for (const std::string& name : names) {
        if (!testOnly.count(name)) {
            EXPECT_NE(help.find("  " + name), std::string::npos) << name << " is not in --help";
        }
    }
}

}  // namespace
}  // namespace nivra
