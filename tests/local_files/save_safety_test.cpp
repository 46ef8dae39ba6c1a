// What a save of a local file may not do: go over a file it could not read back, drop what the
// file was besides its bytes (owner, group, extended attributes, ACLs, its other names), or
// leave a half-written file when the program is killed between two disk calls.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "files/disk.h"
#include "local_files/local_file.h"
#include "support/temp_dir.h"

namespace nivra {
namespace {

namespace fs = std::filesystem;
using test::readFileBytes;
using test::TempDir;

// Follows links. A failed stat is reported with its path and gives back a zeroed struct, since
// gtest's ASSERT macros cannot be used in a function that returns a value.
struct stat statOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info;
}

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // A directory iterator gives names in no fixed order, so they are sorted to compare with a
    // literal list.
    std::sort(names.begin(), names.end());
    return names;
}

// ---- a file that cannot be read back is not saved over -------------------------------------

TEST(LocalFile, OnlyAFileThatIsGoneIsWrittenWithoutComparing) {
    // Each change happens after the file was opened and before it is saved. The path still exists
    // in every row, so none of them may be treated as a file that is gone and simply written anew.
    const struct {
        const char* name;
        std::function<void(const fs::path&)> change;  // what another program did to the file
        FileProblem expected;
        // For the row with mode 0200: the owner may write but not read, so a save could go through
        // although nothing could be compared. Root is not held to these bits.
        bool needsNonRoot;
    } cases[] = {
        {"grown past the opening limit",
         [](const fs::path& p) { fs::resize_file(p, kLargestLocalFile + 1); },
         FileProblem::ChangedOnDisk, false},
        {"a FIFO in its place",
         [](const fs::path& p) {
             fs::remove(p);
             ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0);
         },
         FileProblem::UnreadableOnDisk, false},
        {"a folder in its place",
         [](const fs::path& p) {
             fs::remove(p);
             fs::create_directory(p);
         },
         FileProblem::UnreadableOnDisk, false},
        {"no longer readable", [](const fs::path& p) { ::chmod(p.c_str(), 0200); },
         FileProblem::UnreadableOnDisk, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsNonRoot && ::geteuid() == 0) {
            continue;  // root reads it anyway
        }
        TempDir dir;
        const fs::path path = dir.writeFile("a.md", "mine\n");
        LocalFile file(path.string());
        ASSERT_EQ(file.problem(), FileProblem::None);
        c.change(path);
        // Taken after the change, so that any difference found below comes from the save alone.
        const struct stat before = statOf(path);
        EXPECT_EQ(file.save("mine, edited\n", false), c.expected);
        const struct stat after = statOf(path);
        // A new file renamed into place would have another inode, and one written in place would
        // normally have another size. The three checks together show that the refused save left
        // alone whatever is there now.
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_size, before.st_size);
        EXPECT_EQ(after.st_mode, before.st_mode);
    }
}

// ---- what the file was besides its bytes ---------------------------------------------------

// An access ACL (the xattr form): owner rw, user 4321 r, group r, mask r, others nothing.
std::string aclGivingUser4321Read() {
    // Builds the bytes by hand: a 4-byte version and five entries of 8 bytes each (tag,
    // permissions, id), 44 in all. The kernel expects the entries in this order. Only the entry
    // for user 4321 names somebody; the others carry `UINT32_MAX` as their id.
    std::string blob;
    const auto put32 = [&](std::uint32_t v) { blob.append(reinterpret_cast<const char*>(&v), 4); };
    const auto put16 = [&](std::uint16_t v) { blob.append(reinterpret_cast<const char*>(&v), 2); };
    const auto entry = [&](std::uint16_t tag, std::uint16_t permissions, std::uint32_t id) {
        put16(tag);
        put16(permissions);
        put32(id);
    };
    put32(2);  // version
    entry(0x01, 6, UINT32_MAX);
    entry(0x02, 4, 4321);
    entry(0x04, 4, UINT32_MAX);
    entry(0x10, 4, UINT32_MAX);
    entry(0x20, 0, UINT32_MAX);
    return blob;
}

std::string attribute(const fs::path& path, const char* name) {
    char value[256];
    const ssize_t length = ::getxattr(path.c_str(), name, value, sizeof value);
    return length < 0 ? std::string("<none>")
                      : std::string(value, static_cast<std::size_t>(length));
}

TEST(LocalFile, ASaveKeepsOwnerAttributesAclsAndOtherNames) {
    // With one name the save is free to put a new file in place of the old one. With two it has to
    // write into the same inode, or the other name would go on showing the old text.
    for (const bool secondName : {false, true}) {
        SCOPED_TRACE(secondName ? "two names" : "one name");
        TempDir dir;
        const fs::path path = dir.writeFile("a.md", "old\n");
        const fs::path other = dir.path() / "other name.md";
        if (secondName) {
            fs::create_hard_link(path, other);
        }
        ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
        // Giving a file to another owner takes root, so ownership is only checked in such a run.
        const bool root = ::geteuid() == 0;
        if (root) {
            ASSERT_EQ(::chown(path.c_str(), 4321, 4322), 0);
        }
        // Not every file system stores these attributes or ACLs. Whether setting them worked is
        // remembered, and the matching check is skipped where it did not.
        const bool attributes = ::setxattr(path.c_str(), "user.nivra-test", "kept", 4, 0) == 0;
        const std::string acl = aclGivingUser4321Read();
        const bool acls =
            ::setxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;
        // Has to come after the ACL is set, because an ACL also sets the mode bits. Owner 6, mask
        // 4 and others 0 make 0640, the mode given above.
        const struct stat before = statOf(path);

        LocalFile file(path.string());
        ASSERT_EQ(file.save("new\n", false), FileProblem::None);

        EXPECT_EQ(readFileBytes(path), "new\n");
        const struct stat after = statOf(path);
        EXPECT_EQ(after.st_mode, before.st_mode);
        if (root) {
            EXPECT_EQ(after.st_uid, 4321u);
            EXPECT_EQ(after.st_gid, 4322u);
        }
        if (attributes) {
            EXPECT_EQ(attribute(path, "user.nivra-test"), "kept");
        }
        if (acls) {
            EXPECT_EQ(attribute(path, "system.posix_acl_access"), acl);
        }
        if (secondName) {
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(readFileBytes(other), "new\n");
            EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"a.md", "other name.md"}));
        } else {
            // Also shows that no temporary or backup file stays behind.
            EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"a.md"});
        }
    }
}

// ---- killed between two disk calls ---------------------------------------------------------

// The disk of a program killed at its Nth call: that call and every later one change nothing,
// except that a write stopped in the middle has put down half its bytes.
class KilledDisk : public Disk {
public:
    // `killedAt` is the number of calls that still work: with 0 the very first one fails, with 3
    // the fourth does.
    explicit KilledDisk(int killedAt) : m_killedAt(killedAt) {}
    // Counts refused calls too, so a result no greater than `killedAt` means that nothing was
    // refused.
    int calls() const { return m_calls; }

    int open(const char* path, int flags, mode_t mode) override {
        return alive() ? Disk::open(path, flags, mode) : dead();
    }
    ssize_t write(int fd, const void* data, std::size_t size) override {
        if (alive()) {
            return Disk::write(fd, data, size);
        }
        // `alive()` has already counted this call, so the test is true only for the first refused
        // one. A 10-byte write stopped here leaves 5 bytes; later writes leave none.
        if (m_calls == m_killedAt + 1) {
            Disk::write(fd, data, size / 2);
        }
        return dead();
    }
    int fsync(int fd) override { return alive() ? Disk::fsync(fd) : dead(); }
    // Closing changes nothing on the disk; the descriptor is let go either way.
    int close(int fd) override {
        // Closing is counted like the other calls, so a kill can fall on it as well.
        const bool ok = alive();
        Disk::close(fd);
        return ok ? 0 : dead();
    }
    int rename(const char* from, const char* to) override {
        return alive() ? Disk::rename(from, to) : dead();
    }
    int unlink(const char* path) override { return alive() ? Disk::unlink(path) : dead(); }
    int fchmod(int fd, mode_t mode) override { return alive() ? Disk::fchmod(fd, mode) : dead(); }
    int ftruncate(int fd, off_t length) override {
        return alive() ? Disk::ftruncate(fd, length) : dead();
    }
    int fchown(int fd, uid_t owner, gid_t group) override {
        return alive() ? Disk::fchown(fd, owner, group) : dead();
    }
    int fsetxattr(int fd, const char* name, const void* value, std::size_t size) override {
        return alive() ? Disk::fsetxattr(fd, name, value, size) : dead();
    }

private:
    bool alive() { return ++m_calls <= m_killedAt; }
    // Fails the way a system call does, with -1 and a reason in `errno`.
    static int dead() {
        errno = EIO;
        return -1;
    }
    int m_killedAt;
    int m_calls = 0;
};

TEST(LocalFile, AKillBetweenAnyTwoDiskCallsLeavesTheOldOrTheNewBytesWhole) {
    const std::string oldBytes = "old text\r\n第二行\r\n";
    // The new text comes with plain "\n" and is expected on disk with "\r\n", the line ends the
    // file had. Its greater length means that an overwrite stopped halfway matches neither the old
    // nor the new bytes.
    const std::string newText = "new text, longer than the old one\n第二行\n第三行\n";
    const std::string newBytes = "new text, longer than the old one\r\n第二行\r\n第三行\r\n";
    for (const bool secondName : {false, true}) {
        // The loop has no upper bound because the number of disk calls is up to the save. If it
        // made 7, the rounds 0 to 6 would each cut it at another call and round 7 would let it
        // finish. A call added to the save is covered without a change here.
        for (int killedAt = 0;; ++killedAt) {
            SCOPED_TRACE(std::string(secondName ? "two names" : "one name") + ", killed at call " +
                         std::to_string(killedAt));
            TempDir dir;
            const fs::path path = dir.writeFile("a.md", oldBytes);
            if (secondName) {
                fs::create_hard_link(path, dir.path() / "b.md");
            }
            // Opened before the disk is swapped, so only the calls of the save are counted.
            LocalFile file(path.string());
            KilledDisk killed(killedAt);
            FileProblem result;
            {
                ScopedDisk scoped(killed);
                result = file.save(newText, false);
            }
            const std::string onDisk = readFileBytes(path);
            bool oldKept = onDisk == oldBytes;
            // The old text may also survive in a backup file beside the document. That is what
            // allows a half-written document: a whole copy of the old bytes has to exist at that
            // moment.
            for (const std::string& name : namesIn(dir.path())) {
                if (name.find(".nivra-backup-") != std::string::npos) {
                    oldKept = oldKept || readFileBytes(dir.path() / name) == oldBytes;
                }
            }
            EXPECT_TRUE(onDisk == newBytes || oldKept) << onDisk;
            if (secondName) {
                // Both names have to show the same bytes even after a kill, so the save may not
                // rename a new file over one of them.
                EXPECT_EQ(readFileBytes(dir.path() / "b.md"), onDisk);
            }
            if (killed.calls() <= killedAt) {
                // The save ran to its end.
                EXPECT_EQ(result, FileProblem::None);
                EXPECT_EQ(onDisk, newBytes);
                // A finished save has removed its backup.
                EXPECT_EQ(namesIn(dir.path()).size(), secondName ? 2u : 1u);
                break;
            }
        }
    }
}

}  // namespace
}  // namespace nivra
