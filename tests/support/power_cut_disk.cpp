/*
 * Carries out each file call on the real folder and keeps the records from which restore() works
 * out what a power cut leaves. The calls share one mutex, and all but close() must first pass
 * takeCall(). Files are known by identity, not by name, so their flushed bytes follow them through
 * renames and links. Name changes are listed in order in m_changes, and an fsync of a folder marks
 * those made in it. restore() turns these records into a new state of the folder and clears them;
 * the power stays off until powerOn().
 */
#include "support/power_cut_disk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

namespace nivra::test {

namespace fs = std::filesystem;

namespace {

// Works on the text alone: "a/./b" becomes "a/b", but symbolic links are not resolved and relative
// paths stay relative. Paths are compared as strings, so each recorded path goes through here
// first.
std::string normal(const char* path) {
    return fs::path(path).lexically_normal().string();
}

std::string parentOf(const std::string& path) {
    return fs::path(path).parent_path().string();
}

std::string nameOf(const std::string& path) {
    return fs::path(path).filename().string();
}

// The bytes a descriptor's file holds now (also for a descriptor opened write-only).
std::string bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Opening this link reaches the file itself, even after a rename or unlink has made the path it
// was opened under useless.
std::string descriptorPath(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

void writeBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

}  // namespace

PowerCutDisk::PowerCutDisk(fs::path root) : m_root(root.lexically_normal().string()) {
    m_installed.emplace(*this);
}

PowerCutDisk::~PowerCutDisk() = default;

// Needs m_mutex held. After cutAfter(2) two calls pass, taking the count to 1 and 0, and the third
// finds 0 and turns the power off. So even after cutAfter(0), cut() is false until the next call
// is made.
bool PowerCutDisk::takeCall() {
    ++m_calls;
    if (m_on && m_callsLeft) {
        if (*m_callsLeft == 0) {
            m_on = false;
        } else {
            --*m_callsLeft;
        }
    }
    if (!m_on) {
        errno = EIO;
    }
    return m_on;
}

// The character after the root must be a slash, or "/tmp/ab" would count as inside "/tmp/a".
bool PowerCutDisk::tracked(const std::string& path) const {
    return path.compare(0, m_root.size(), m_root) == 0 &&
           (path.size() == m_root.size() || path[m_root.size()] == '/');
}

// Hard links share an inode and therefore an identity, so a flush through one name counts for the
// others.
PowerCutDisk::Identity PowerCutDisk::identityOf(ino_t inode) {
    const auto [at, added] = m_identities.try_emplace(inode, m_nextIdentity);
    if (added) {
        ++m_nextIdentity;
    }
    return at->second;
}

// Has to run before the bytes change. Only the first call for a file stores anything; afterwards
// fsync() alone replaces the stored bytes.
void PowerCutDisk::keepBytesBeforeChange(Identity file, const std::string& path) {
    // A file the seam has not changed yet is on the disk as it is.
    if (!m_flushedBytes.contains(file)) {
        m_flushedBytes[file] = bytesOf(path);
    }
}

// More than a look: it also gives the file an identity and stores its bytes, so callers use it
// before the real call. A path that lstat cannot find counts as an empty name.
PowerCutDisk::Entry PowerCutDisk::entryNow(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return {};
    }
    if (S_ISDIR(info.st_mode)) {
        return {Entry::Kind::Folder, 0};
    }
    const Identity file = identityOf(info.st_ino);
    keepBytesBeforeChange(file, path);
    return {Entry::Kind::File, file};
}

void PowerCutDisk::noteChange(const std::string& path, const Entry& before, const Entry& after) {
    m_changes.push_back({parentOf(path), nameOf(path), before, after, false});
}

int PowerCutDisk::open(const char* path, int flags, mode_t mode) {
    std::lock_guard lock(m_mutex);
    if (!takeCall()) {
        return -1;
    }
    const std::string where = normal(path);
    if (!tracked(where)) {
        return ::open(path, flags, mode);
    }
    // Taken before the real open, because O_TRUNC would destroy the bytes that a cut brings back
    // and O_CREAT would hide that the name was new.
    const Entry before = entryNow(where);
    const bool writes = (flags & O_ACCMODE) != O_RDONLY;
    if (before.kind == Entry::Kind::File && writes && (flags & O_TRUNC) != 0) {
        m_changedBytes.insert(before.file);
    }
    const int fd = ::open(path, flags, mode);
    if (fd < 0) {
        return fd;
    }
    OpenFile opened{where, before.kind == Entry::Kind::Folder, before.file};
    if (before.kind == Entry::Kind::None) {
        struct stat info {};
        ::fstat(fd, &info);
        // A new file: its inode number may be one a deleted file had, so it gets a new identity.
        opened.file = m_nextIdentity++;
        m_identities[info.st_ino] = opened.file;
        // Nothing of a new file has been flushed, so if only its name survives, the file comes
        // back empty.
        m_flushedBytes[opened.file] = "";
        m_changedBytes.insert(opened.file);
        noteChange(where, before, {Entry::Kind::File, opened.file});
    }
    m_open[fd] = opened;
    return fd;
}

ssize_t PowerCutDisk::write(int fd, const void* data, std::size_t size) {
    std::lock_guard lock(m_mutex);
    if (!takeCall()) {
        return -1;
    }
    if (const auto found = m_open.find(fd); found != m_open.end() && !found->second.folder) {
        keepBytesBeforeChange(found->second.file, descriptorPath(fd));
        m_changedBytes.insert(found->second.file);
    }
    return ::write(fd, data, size);
}

// Flushing a folder marks the changes to names directly in it, not those in subfolders. Flushing a
// file stores its present bytes but leaves its name unflushed, so a new file needs both to be sure
// to survive.
int PowerCutDisk::fsync(int fd) {
    std::lock_guard lock(m_mutex);
    if (!takeCall()) {
        return -1;
    }
    const int result = ::fsync(fd);
    const auto found = m_open.find(fd);
    if (result != 0 || found == m_open.end()) {
        return result;
    }
    if (found->second.folder) {
        for (Change& change : m_changes) {
            if (change.folder == found->second.path) {
                change.flushed = true;
            }
        }
    } else {
        m_flushedBytes[found->second.file] = bytesOf(descriptorPath(fd));
        m_changedBytes.erase(found->second.file);
    }
    return result;
}

// Skips takeCall(), so it is counted in m_calls but does not use up the cutAfter() count. The
// entry in m_open must go because the system may give the same number to the next file opened.
int PowerCutDisk::close(int fd) {
    std::lock_guard lock(m_mutex);
    ++m_calls;
    m_open.erase(fd);
    return ::close(fd);  // also with the power off: the descriptor is the process's
}

int PowerCutDisk::rename(const char* from, const char* to) {
    std::lock_guard lock(m_mutex);
    if (!takeCall()) {
        return -1;
    }
    const std::string source = normal(from);
    const std::string target = normal(to);
    if (!tracked(source) || !tracked(target)) {
        return ::rename(from, to);
    }
    // Both names are looked up before the rename, when the replaced file can still be read. A
    // successful rename is recorded as two changes, the source's first, so unflushedChanges()
    // grows by two.
    const Entry moved = entryNow(source);
    const Entry replaced = entryNow(target);
    const int result = ::rename(from, to);
    if (result == 0) {
        noteChange(source, moved, {});
        noteChange(target, replaced, moved);
    }
    return result;
}

int PowerCutDisk::unlink(const char* path) {
    std::lock_guard lock(m_mutex);
    if (!takeCall()) {
        return -1;
    }
    const std::string where = normal(path);
    if (!tracked(where)) {
        return ::unlink(path);
    }
    const Entry before = entryNow(where);
    const int result = ::unlink(path);
    if (result == 0) {
        noteChange(where, before, {});
    }
    return result;
}

int PowerCutDisk::mkdir(const char* path, mode_t mode) {
    std::lock_guard lock(m_mutex);
    if (!takeCall()) {
        return -1;
    }
    const std::string where = normal(path);
    const int result = ::mkdir(path, mode);
    if (result == 0 && tracked(where)) {
        // mkdir succeeds only where the name was free, so the state before it is empty without a
        // lookup.
        noteChange(where, {}, {Entry::Kind::Folder, 0});
    }
    return result;
}

int PowerCutDisk::fchmod(int fd, mode_t mode) {
    std::lock_guard lock(m_mutex);
    if (!takeCall()) {
        return -1;
    }
    // Modes are not recorded; a file that restore() creates again gets read and write for its
    // owner.
    return ::fchmod(fd, mode);
}

int PowerCutDisk::ftruncate(int fd, off_t length) {
    std::lock_guard lock(m_mutex);
    if (!takeCall()) {
        return -1;
    }
    if (const auto found = m_open.find(fd); found != m_open.end() && !found->second.folder) {
        keepBytesBeforeChange(found->second.file, descriptorPath(fd));
        m_changedBytes.insert(found->second.file);
    }
    return ::ftruncate(fd, length);
}

int PowerCutDisk::link(const char* from, const char* to) {
    std::lock_guard lock(m_mutex);
    if (!takeCall()) {
        return -1;
    }
    const std::string source = normal(from);
    const std::string target = normal(to);
    // Only the new name changes, so the source may lie outside the root. The new entry carries the
    // source's identity.
    if (!tracked(target)) {
        return ::link(from, to);
    }
    const Entry linked = entryNow(source);
    const Entry replaced = entryNow(target);
    const int result = ::link(from, to);
    if (result == 0) {
        noteChange(target, replaced, linked);
    }
    return result;
}

void PowerCutDisk::restore(std::size_t keepUnflushedChanges) {
    std::lock_guard lock(m_mutex);
    m_on = false;
    m_callsLeft.reset();

    // Each name changed since its folder was flushed ends as the last change that survived
    // left it, or as it was before the first change when none did.
    std::map<std::string, Entry> names;  // by path: a folder sorts before what is in it
    std::size_t unflushed = 0;
    for (const Change& change : m_changes) {
        const std::string path = change.folder + "/" + change.name;
        // Flushed changes do not use up the allowance. With one flushed change followed by two
        // unflushed ones and an allowance of 1, the first two survive and the third does not.
        const bool survived = change.flushed || unflushed++ < keepUnflushedChanges;
        if (survived) {
            names[path] = change.after;
        } else {
            // try_emplace leaves an earlier result alone: if a create survived and the later
            // unlink did not, the name keeps the created file.
            names.try_emplace(path, change.before);
        }
    }

    // Files under names that did not change lose the bytes written since their last flush.
    std::map<std::string, std::string> rewritten;
    std::error_code error;
    // Runs before any name is rewritten, while inode numbers still lead to the recorded
    // identities.
    for (auto it = fs::recursive_directory_iterator(m_root, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        struct stat info {};
        if (::lstat(it->path().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
            continue;
        }
        const auto identity = m_identities.find(info.st_ino);
        const std::string path = it->path().lexically_normal().string();
        if (identity != m_identities.end() && m_changedBytes.contains(identity->second) &&
            !names.contains(path)) {
            rewritten[path] = m_flushedBytes[identity->second];
        }
    }

    for (const auto& [path, entry] : names) {
        if (!fs::is_directory(parentOf(path))) {
            continue;  // its folder did not survive
        }
        switch (entry.kind) {
            case Entry::Kind::None:
                fs::remove_all(path, error);
                break;
            case Entry::Kind::Folder:
                if (!fs::is_directory(path)) {
                    fs::remove_all(path, error);
                    fs::create_directory(path, error);
                }
                break;
            case Entry::Kind::File: {
                // Removed first because writing in place would also change other hard links to the
                // same file, and because a folder may now hold the name.
                fs::remove_all(path, error);
                const auto bytes = m_flushedBytes.find(entry.file);
                writeBytes(path, bytes == m_flushedBytes.end() ? std::string() : bytes->second);
                fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write, error);
                break;
            }
        }
    }
    for (const auto& [path, bytes] : rewritten) {
        // The loop above may have removed the file along with its folder; it must not be created
        // again.
        if (fs::is_regular_file(path)) {
            writeBytes(path, bytes);
        }
    }
    forgetEverything();
}

// Needs m_mutex held. m_nextIdentity runs on, so no identity is given twice. Descriptors still
// open are no longer tracked.
void PowerCutDisk::forgetEverything() {
    // After the cut everything on the folder is on the disk.
    m_identities.clear();
    m_flushedBytes.clear();
    m_changedBytes.clear();
    m_open.clear();
    m_changes.clear();
}

void PowerCutDisk::powerOn() {
    std::lock_guard lock(m_mutex);
    m_on = true;
    // A pending countdown is dropped too, so cutAfter() has to come after powerOn().
    m_callsLeft.reset();
}

bool PowerCutDisk::cut() const {
    std::lock_guard lock(m_mutex);
    return !m_on;
}

void PowerCutDisk::cutAfter(std::size_t calls) {
    std::lock_guard lock(m_mutex);
    m_callsLeft = calls;
}

std::size_t PowerCutDisk::unflushedChanges() const {
    std::lock_guard lock(m_mutex);
    std::size_t count = 0;
    for (const Change& change : m_changes) {
        count += change.flushed ? 0 : 1;
    }
    return count;
}

std::size_t PowerCutDisk::calls() const {
    std::lock_guard lock(m_mutex);
    // Neither restore() nor powerOn() resets this, so a test that wants the calls of one step
    // takes the difference.
    return m_calls;
}

}  // namespace nivra::test
