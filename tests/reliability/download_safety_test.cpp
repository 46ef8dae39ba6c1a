// A downloaded note lands in the chosen folder, whatever its title: the title comes from the
// service and is program text of any bytes.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "support/handler_harness.h"
#include "editing/editing_handlers.h"
#include "support/temp_dir.h"

namespace nivra::test {
namespace {

namespace fs = std::filesystem;

std::set<fs::path> everythingUnder(const fs::path& root) {
    std::set<fs::path> paths;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        paths.insert(entry.path());
    }
    return paths;
}

TEST(DownloadSafety, NeverLandsOutsideTheChosenFolder) {
    struct Case {
        const char* name;
        std::string title;      // program text
        std::size_t added = 1;  // new files in the chosen folder
    };
    const Case kCases[] = {
        {"parent", "../escaped"},
        {"grandparent", "../../escaped"},
        {"backslashes", "..\\..\\escaped"},
        {"absolute", "/tmp/escaped"},
        {"subfolder", "chosen/../../escaped"},
        {"dots only", ".."},
        {"home", "~/escaped"},
        {"line break", "escaped\n/../x"},
        // 嘰 ends with the byte of a backslash, then "..\" in program text.
        {"double-byte character ending in 0x5C",
         "\x87\x5C..\x5C..\x5C"
         "escaped"},
        {"bytes that are no GBK", "\xFF\x80../\xFE/escaped"},
        // Cut to a name the file system takes.
        {"longer than a file name may be", std::string(300, 'a')},
        // The chosen folder already holds a link of that name to a file outside it.
        {"link to a file outside", "link", 0},
    };
    StandInServer& standIn = test::standIn();
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        TempDir root;
        const fs::path chosen = root.path() / "chosen";
        fs::create_directories(chosen);
        const fs::path outside = root.writeFile("outside.md", "kept");
        fs::create_symlink(outside, chosen / "link.md");
        const auto before = everythingUnder(root.path());

        HandlerHarness h(standIn);
        installEditingHandlers(h.context(), h.events(), (root.path() / "drafts").string());
        h.state().setCurrentNoteTitle(c.title);
        h.toolkit().editorSetText("downloaded text");
        h.toolkit().nextFolderAnswer(gbk(chosen.string()));
        h.toolkit().clickButton(Control::DownloadButton);
        h.settle();

        std::set<fs::path> added;
        for (const auto& path : everythingUnder(root.path())) {
            if (before.count(path) == 0)
                added.insert(path);
        }
        EXPECT_EQ(added.size(), c.added);
        for (const auto& path : added) {
            EXPECT_EQ(path.parent_path(), chosen) << path;
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path))) << path;
        }
        EXPECT_EQ(readFileBytes(outside), "kept");
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(outside)));
        if (c.title == "link") {
            // The link itself was replaced by the note.
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(chosen / "link.md")));
            EXPECT_EQ(readFileBytes(chosen / "link.md"), "downloaded text");
        }
    }
}

}  // namespace
}  // namespace nivra::test
