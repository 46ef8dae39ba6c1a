// Where the program keeps its files, and the owner-only folders it makes there.

#include "folders/program_folders.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/temp_dir.h"

namespace nivra::test {
namespace {

namespace fs = std::filesystem;

// Sets (or with nullopt unsets) an environment variable for the object's life.
class ScopedVariable {
public:
    // The name is kept as a bare pointer, so it must outlive the object; the test passes string
    // literals. The value is applied at once and the earlier one is held in m_saved for the
    // destructor.
    ScopedVariable(const char* name, std::optional<std::string> value) : m_name(name) {
        // The old value is copied because the setenv or unsetenv below may invalidate the buffer
        // getenv points into.
        if (const char* old = std::getenv(name)) {
            m_saved = old;
        }
        // An empty string and nullopt differ here: "" leaves the variable set but empty, nullopt
        // removes it.
        value ? setenv(name, value->c_str(), 1) : unsetenv(name);
    }
    // An empty m_saved means the variable did not exist before, so it is removed again rather than
    // set to "".
    ~ScopedVariable() { m_saved ? setenv(m_name, m_saved->c_str(), 1) : unsetenv(m_name); }

private:
    const char* m_name;
    std::optional<std::string> m_saved;
};

// symlink_status reads the entry itself and does not follow a link. Masking with perms::all (0777)
// drops the set-uid, set-gid and sticky bits, so a set-gid bit taken over from the parent folder
// does not spoil the comparison with owner_all (0700).
fs::perms permissionsOf(const fs::path& path) {
    return fs::symlink_status(path).permissions() & fs::perms::all;
}

TEST(ProgramFolder, TheVariableWhenAbsoluteElseTheHomeFolderElseNone) {
    struct Case {
        ProgramFolder kind;
        const char* variable;
        std::optional<std::string> value;
        std::optional<std::string> home;
        std::string expected;
    };
    // An empty expected path stands for "no folder": it comes out when neither the variable nor
    // HOME gives an absolute base.
    const Case kCases[] = {
        {ProgramFolder::State, "XDG_STATE_HOME", "/x/state", "/h", "/x/state/nivra"},
        {ProgramFolder::Config, "XDG_CONFIG_HOME", "/x/config", "/h", "/x/config/nivra"},
        {ProgramFolder::Data, "XDG_DATA_HOME", "/x/data", "/h", "/x/data/nivra"},
        {ProgramFolder::State, "XDG_STATE_HOME", std::nullopt, "/h", "/h/.local/state/nivra"},
        {ProgramFolder::Config, "XDG_CONFIG_HOME", "", "/h", "/h/.config/nivra"},
        // A relative base is ignored, as the base directory specification says.
        {ProgramFolder::Data, "XDG_DATA_HOME", "rel/data", "/h", "/h/.local/share/nivra"},
        {ProgramFolder::State, "XDG_STATE_HOME", std::nullopt, "relative-home", ""},
        {ProgramFolder::Config, "XDG_CONFIG_HOME", std::nullopt, std::nullopt, ""},
    };
    for (const Case& c : kCases) {
        // Both variables last for one row only; their destructors put the environment back before
        // the next row starts.
        ScopedVariable variable(c.variable, c.value);
        ScopedVariable home("HOME", c.home);
        EXPECT_EQ(programFolder(c.kind).string(), c.expected)
            << c.variable << "=" << c.value.value_or("(unset)");
    }
}

TEST(PreparePrivateFolder, MakesOwnerOnlyFoldersAndTightensAnOpenOne) {
    TempDir root;
    const fs::path folder = root.path() / "a" / "b" / "nivra";
    ASSERT_EQ(preparePrivateFolder(folder), FolderProblem::None);
    // The missing parents are checked too: each level the call had to create must be 0700, not
    // just the last one.
    for (const fs::path& made : {root.path() / "a", root.path() / "a" / "b", folder}) {
        EXPECT_EQ(permissionsOf(made), fs::perms::owner_all) << made;
    }
    // Opened to 0777, the folder now exists with wrong permissions, so the second call takes the
    // path for an existing folder and must bring it back to 0700.
    fs::permissions(folder, fs::perms::all);
    EXPECT_EQ(preparePrivateFolder(folder), FolderProblem::None);
    EXPECT_EQ(permissionsOf(folder), fs::perms::owner_all);
}

TEST(PreparePrivateFolder, RefusesWhatIsNoFolderOfItsOwn) {
    TempDir root;
    root.writeFile("file", "x");
    fs::create_directory(root.path() / "elsewhere");
    fs::create_directory_symlink(root.path() / "elsewhere", root.path() / "link");
    struct Case {
        fs::path folder;
        FolderProblem expected;
    };
    // "file/below" differs from "file": its last part does not exist and cannot be created under a
    // regular file, hence CannotMake rather than NotAFolder.
    const Case kCases[] = {
        {root.path() / "file", FolderProblem::NotAFolder},
        {root.path() / "file" / "below", FolderProblem::CannotMake},
        // A link in the program's own place could send its files anywhere.
        {root.path() / "link", FolderProblem::NotAFolder},
        {"relative/nivra", FolderProblem::NotAbsolute},
        {"", FolderProblem::NotAbsolute},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(preparePrivateFolder(c.folder), c.expected) << c.folder;
    }
    // A linked folder above the program's own (a home folder on another disk) is fine.
    EXPECT_EQ(preparePrivateFolder(root.path() / "link" / "nivra"), FolderProblem::None);
    EXPECT_EQ(std::string(folderProblemText(FolderProblem::NotAFolder)), "is not a folder");
}

}  // namespace
}  // namespace nivra::test
