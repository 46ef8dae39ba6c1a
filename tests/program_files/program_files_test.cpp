#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "program_files/program_files.h"
#include "support/temp_dir.h"

namespace nivra {
namespace {

namespace fs = std::filesystem;

void touch(const fs::path& file) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "x";
}

// A tree with a build folder and an installed prefix; each case puts the engine and a page
// into some of the places the program may look, and names the folder it must choose.
TEST(ProgramFiles, PrefersTheProgramsOwnFolderThenTheInstalledFolders) {
    struct Case {
        const char* name;
        std::vector<std::string> files;  // relative to the tree
        std::string program;             // the program's folder, relative to the tree
        std::string engineFolder;        // expected, relative to the tree
        std::string pagesFolder;
    };
    // The installed engine folder under the prefix "usr" (lib/nivra, or lib/<triplet>/nivra).
    const std::string lib =
        (fs::path("usr/bin") / installedEngineFolder()).lexically_normal().string();
    const Case cases[] = {
        {"build tree: everything beside the program",
         {"build/libnivra_engine.so", "build/public/nav.html"},
         "build",
         "build",
         "build/public"},
        {"installed: bin, lib/.../nivra, share/nivra/public",
         {lib + "/libnivra_engine.so", "usr/share/nivra/public/nav.html"},
         "usr/bin",
         lib,
         "usr/share/nivra/public"},
        {"a copy beside the program wins over an installed one",
         {"usr/bin/libnivra_engine.so", "usr/bin/public/nav.html", lib + "/libnivra_engine.so",
          "usr/share/nivra/public/nav.html"},
         "usr/bin",
         "usr/bin",
         "usr/bin/public"},
        {"installed engine, pages beside the program",
         {lib + "/libnivra_engine.so", "usr/bin/public/nav.html"},
         "usr/bin",
         lib,
         "usr/bin/public"},
        {"nothing anywhere: the build tree's places are named",
         {},
         "usr/bin",
         "usr/bin",
         "usr/bin/public"},
        {"a folder named like the file is no file",
         {lib + "/libnivra_engine.so/x", "usr/share/nivra/public/nav.html/x"},
         "usr/bin",
         "usr/bin",
         "usr/bin/public"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test::TempDir tree;
        for (const std::string& file : c.files) {
            touch(tree.path() / file);
        }
        fs::create_directories(tree.path() / c.program);
        const fs::path program = tree.path() / c.program;
        EXPECT_EQ(firstHolding(engineFolders(program), "libnivra_engine.so"),
                  tree.path() / c.engineFolder);
        EXPECT_EQ(firstHolding(pagesFolders(program), "nav.html"), tree.path() / c.pagesFolder);
    }
}

TEST(ProgramFiles, NoFoldersGiveNoPath) {
    EXPECT_EQ(firstHolding({}, "nav.html"), fs::path());
}

TEST(ProgramFiles, TheRunningProgramsFolderIsTheOneOfThisTest) {
    EXPECT_EQ(runningProgramFolder(), fs::read_symlink("/proc/self/exe").parent_path());
}

}  // namespace
}  // namespace nivra
