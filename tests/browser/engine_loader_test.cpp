/*
 * Checks where the engine's shared library is looked for and how its functions are found by name.
 * The candidate paths are tried in order, so a path that cannot be loaded is passed over; when
 * none loads, or the function is absent, the process ends with a message naming what was missing.
 * The fake engine's own library file serves as the one that loads.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "browser/engine.h"
#include "fakes/engine/fake_engine.h"
#include "program_files/program_files.h"

namespace nivra::engine {
namespace {

TEST(EngineLoader, LooksBesideTheProgramThenInstalledThenAtTheVariable) {
    setenv(kLibraryVariable, "/opt/elsewhere/libengine.so", 1);
    const std::vector<std::string> candidates = engineLibraryCandidates();
    ASSERT_EQ(candidates.size(), 3u);
    // The expected folder comes from the link to the running program, so the check does not depend
    // on the working directory.
    const auto folder = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    EXPECT_EQ(candidates[0], (folder / kLibraryFileName).string());
    // The installed place lies outside the program's folder, named without "..".
    const std::filesystem::path installed(candidates[1]);
    EXPECT_EQ(installed.filename(), kLibraryFileName);
    EXPECT_EQ(installed, installed.lexically_normal());
    EXPECT_EQ(installed.parent_path(),
              (folder / std::filesystem::path(installedEngineFolder())).lexically_normal());
    EXPECT_EQ(candidates[2], "/opt/elsewhere/libengine.so");
    fake_engine::FakeEngine::install();
}

TEST(EngineLoader, FindsFunctionsByName) {
    EngineLibrary library(
        {"/nonexistent/libnivra_engine.so", fake_engine::FakeEngine::libraryPath()});
    EXPECT_NE(library.function("wkeCreateWebView"), nullptr);
    EXPECT_EQ(library.loadedPath(), fake_engine::FakeEngine::libraryPath());
}

TEST(EngineLoaderDeathTest, MissingLibraryEndsTheRunNamingIt) {
    // The threadsafe style runs the test program again for the child, which avoids forking while
    // other threads hold locks.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EngineLibrary library({"/nonexistent/libnivra_engine.so"});
    EXPECT_EXIT(library.function("wkeCreateWebView"), ::testing::ExitedWithCode(EXIT_FAILURE),
                "libnivra_engine.so could not be loaded.*/nonexistent/libnivra_engine.so");
}

TEST(EngineLoaderDeathTest, MissingFunctionEndsTheRunNamingIt) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EngineLibrary library({fake_engine::FakeEngine::libraryPath()});
    EXPECT_EXIT(library.function("wkeNoSuchFunction"), ::testing::ExitedWithCode(EXIT_FAILURE),
                "has no function wkeNoSuchFunction");
}

}  // namespace
}  // namespace nivra::engine
