#pragma once

// A disk for tests that can lose power. It passes every call on to the real one, on a real
// folder, and remembers what a power cut would keep; cut() then puts the folder into a state
// that a power cut at that moment could leave behind, with the worst ordering POSIX allows
// (as XFS does, or ext4 with noauto_da_alloc):
//
// - A file's bytes are those of its last fsync; a file never flushed is empty.
// - A create, rename, unlink, link or mkdir is sure to survive only once its folder was
//   flushed. Before that it may or may not have reached the disk: the file system journals
//   these changes in order, so a prefix of them survives. cut(k) keeps the first k of the
//   changes not yet flushed (0: none, kAll: all of them), so a rename can survive while the
//   renamed file's bytes do not, which leaves an empty file under the new name.
//
// cutAfter(n) lets the power go after n more calls, so a test can stop a writer between any
// two of its calls; every later call fails with EIO and changes nothing (except close, which
// frees the descriptor), until powerOn(). restore() then rewrites the folder as the machine
// finds it at the next start.
//
// Only changes made through the seam are tracked: files that other code writes directly count
// as already on the disk. Folder renames are not modelled (the program renames files only).

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "files/disk.h"

namespace nivra::test {

class PowerCutDisk : public Disk {
public:
    static constexpr std::size_t kAll = std::numeric_limits<std::size_t>::max();

    // Installs itself as the program's disk for its lifetime (a ScopedDisk of the test's own
    // may install it too). Changes outside `root` pass through untracked.
    explicit PowerCutDisk(std::filesystem::path root);
    ~PowerCutDisk() override;

    int open(const char* path, int flags, mode_t mode) override;
    ssize_t write(int fd, const void* data, std::size_t size) override;
    int fsync(int fd) override;
    int close(int fd) override;
    int rename(const char* from, const char* to) override;
    int unlink(const char* path) override;
    int mkdir(const char* path, mode_t mode) override;
    int fchmod(int fd, mode_t mode) override;
    int ftruncate(int fd, off_t length) override;
    int link(const char* from, const char* to) override;

    // The power goes after this many more calls (0: at once).
    void cutAfter(std::size_t calls);
    // Whether the power is gone.
    bool cut() const;

    // Which of the folder changes not flushed reached the disk: none, or all of them.
    enum class Names { AsFlushed, AllKept };
    // Cuts the power if it is still on and rewrites the folder as the next start finds it,
    // keeping the first `keepUnflushedChanges` folder changes not flushed. Everything on the
    // folder then counts as flushed.
    void restore(std::size_t keepUnflushedChanges);
    void restore(Names names) { restore(names == Names::AllKept ? kAll : 0); }
    // Calls reach the disk again.
    void powerOn();

    // Folder changes not yet flushed: restore(k) for k in 0..this covers every prefix.
    std::size_t unflushedChanges() const;
    // Calls taken so far (failed ones included).
    std::size_t calls() const;

private:
    using Identity = std::uint64_t;
    // What a name in a folder holds: nothing, a folder, or a file.
    struct Entry {
        enum class Kind { None, Folder, File } kind = Kind::None;
        Identity file = 0;
    };
    // One folder change: a name went from `before` to `after`.
    struct Change {
        std::string folder;
        std::string name;
        Entry before;
        Entry after;
        bool flushed = false;
    };
    struct OpenFile {
        std::string path;
        bool folder = false;
        Identity file = 0;
    };

    bool takeCall();  // false when the power is off (errno is EIO then)
    bool tracked(const std::string& path) const;
    Entry entryNow(const std::string& path);
    Identity identityOf(ino_t inode);
    void keepBytesBeforeChange(Identity file, const std::string& path);
    void noteChange(const std::string& path, const Entry& before, const Entry& after);
    void forgetEverything();

    const std::string m_root;
    mutable std::mutex m_mutex;
    bool m_on = true;
    std::optional<std::size_t> m_callsLeft;
    std::size_t m_calls = 0;
    Identity m_nextIdentity = 1;
    std::map<ino_t, Identity> m_identities;
    std::map<Identity, std::string> m_flushedBytes;  // what survives of each file's bytes
    std::set<Identity> m_changedBytes;               // written since its last flush
    std::map<int, OpenFile> m_open;
    std::vector<Change> m_changes;
    std::optional<ScopedDisk> m_installed;  // last: uninstalled first
};

}  // namespace nivra::test
