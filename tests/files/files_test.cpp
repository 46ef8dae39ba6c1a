/*
 * Runs titles through safeFileName against a table of exact results, then writes real files with
 * writeFileAtomically in a fresh temporary folder per test. The write tests look at the disk
 * afterwards: the bytes, the permission bits and what is left beside the target. The returned
 * std::error_code is false on success, so ASSERT_FALSE means that the write worked and EXPECT_TRUE
 * that it failed.
 */
#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "files/atomic_write.h"
#include "files/safe_names.h"
#include "support/temp_dir.h"

namespace nivra {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Names that could leave the folder, hit a device or pass the file system's limit.
struct NameCase {
    const char* name;
    std::string title;
    std::string expected;
};

// Must stay above kNameCases, whose rows read it while they are initialised in order of
// definition. It holds 300 bytes. The ASCII row keeps 179, but 59 of these characters take 177 and
// a 60th would reach 180, so the cut falls back to 177.
const std::string kLongChinese = [] {
    std::string text;
    for (int i = 0; i < 100; ++i) {
        text += "长";  // three bytes each
    }
    return text;
}();

const NameCase kNameCases[] = {
    {"parent folder", "..", "未命名"},
    {"climbs out", "../../etc/passwd", "_.._etc_passwd"},
    {"absolute path", "/etc/passwd", "_etc_passwd"},
    {"windows drive", "C:\\Windows\\win.ini", "C__Windows_win.ini"},
    {"device name", "con", "_con"},
    {"device name with extension", "LPT1.txt", "_LPT1.txt"},
    {"not a device", "COM0", "COM0"},
    {"control characters", "a\tb\nc", "a_b_c"},
    {"hidden file", ".bashrc", "bashrc"},
    {"trailing dots and spaces", "note. . ", "note"},
    {"overlong, cut between characters", kLongChinese, kLongChinese.substr(0, 177)},
    {"overlong ASCII", std::string(300, 'a'), std::string(179, 'a')},
};

TEST(SafeFileName, KeepsEveryNameInsideTheFolder) {
    for (const NameCase& c : kNameCases) {
        SCOPED_TRACE(c.name);
        const std::string name = safeFileName(c.title);
        EXPECT_EQ(name, c.expected);
        EXPECT_LE(name.size(), kMaxSafeNameBytes);
        // A name holding a separator would have a shorter filename(), as a/b gives b.
        EXPECT_EQ(utf8Path(name).filename(), utf8Path(name)) << "one component only";
    }
}

TEST(AtomicWrite, ReplacesWholeOwnerOnlyAndLeavesNoTemporaryFile) {
    TempDir folder;
    const fs::path target = folder.path() / "note.md";
    ASSERT_FALSE(writeFileAtomically(target, "old"));
    ASSERT_FALSE(writeFileAtomically(target, "new text"));
    EXPECT_EQ(test::readFileBytes(target), "new text");
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
}

TEST(AtomicWrite, ReportsTheErrorAndKeepsTheOldFile) {
    TempDir folder;
    const std::error_code missingFolder = writeFileAtomically(folder.path() / "no" / "x.md", "x");
    EXPECT_EQ(missingFolder, std::errc::no_such_file_or_directory);
    // A folder in the target's place cannot be replaced by a file.
    fs::create_directory(folder.path() / "taken");
    fs::path inside = folder.path() / "taken" / "keep.md";
    ASSERT_FALSE(writeFileAtomically(inside, "kept"));
    EXPECT_TRUE(writeFileAtomically(folder.path() / "taken", "x"));
    EXPECT_EQ(test::readFileBytes(inside), "kept");
    std::size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(folder.path())) {
        EXPECT_FALSE(isAtomicWriteLeftover(entry.path().filename().string()));
        ++entries;
    }
    // The listing does not descend to keep.md, and the failed write must not have created "no", so
    // "taken" is the one entry.
    EXPECT_EQ(entries, 1u);
}

TEST(AtomicWrite, RecognisesItsOwnLeftovers) {
    EXPECT_TRUE(isAtomicWriteLeftover(".note.md.0a1b2c3d.tmp"));
    EXPECT_FALSE(isAtomicWriteLeftover("note.md"));
    // A leading dot and .tmp are not enough: ordinary hidden files must not pass for leftovers.
    EXPECT_FALSE(isAtomicWriteLeftover(".hidden.tmp"));
}

}  // namespace
}  // namespace nivra
