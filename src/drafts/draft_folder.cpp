#include "drafts/draft_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ctime>

#include "drafts/former_folders.h"
#include "files/disk.h"
#include "folders/program_folders.h"

namespace nivra {

namespace {

constexpr std::string_view kDraftSuffix = ".json";

std::optional<std::string> readAll(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    std::string data;
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            close(fd);
            return std::nullopt;
        }
        if (got == 0) {
            break;
        }
        data.append(buffer, static_cast<std::size_t>(got));
    }
    close(fd);
    return data;
}

void syncFolder(const std::string& path) {
    nivra::syncFolder(path.c_str());
}

}  // namespace

std::string draftsRoot() {
    const std::filesystem::path state = programFolder(ProgramFolder::State);
    return state.empty() ? std::string() : (state / "drafts").string();
}

std::string accountFolderName(std::string_view accountId) {
    const bool plainNumber = !accountId.empty() && accountId.size() <= 19 &&
                             accountId.find_first_not_of("0123456789") == std::string_view::npos;
    if (plainNumber) {
        return "user-" + std::string(accountId);
    }
    // Any other key still makes a plain file name, and never one of a number's.
    return "user-" + nicknameFolderName(accountId);
}

DraftFolder::~DraftFolder() {
    if (m_lockFd >= 0) {
        close(m_lockFd);  // also lets the lock go
    }
}

bool DraftFolder::prepare() {
    return preparePrivateFolder(m_path) == FolderProblem::None;
}

bool DraftFolder::lock() {
    if (m_lockFd >= 0) {
        return true;
    }
    const std::string path = m_path + "/.lock";
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return false;
    }
    m_lockFd = fd;
    return true;
}

bool DraftFolder::write(const Draft& draft) {
    if (!usableNoteId(draft.noteId)) {
        return false;
    }
    const std::string target = m_path + "/" + draft.noteId + std::string(kDraftSuffix);
    const std::string temporary = target + ".tmp";
    Disk& d = disk();
    const int fd = d.open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    // The whole draft is renamed into place before it is flushed to the disk. A kill of the
    // program keeps what the page cache holds, while a flush can wait hundreds of milliseconds
    // behind other programs' writes (a build, a browser's cache), and the draft on disk would
    // fall that far behind the editor. ext4 and btrfs flush a file renamed over another before
    // the rename, so a power loss still leaves one of the two drafts.
    if (!writeAll(fd, encodeDraft(draft)) || d.rename(temporary.c_str(), target.c_str()) != 0) {
        d.close(fd);
        d.unlink(temporary.c_str());
        return false;
    }
    const bool flushed = d.fsync(fd) == 0;
    const bool closed = d.close(fd) == 0;
    syncFolder(m_path);
    return flushed && closed;
}

bool DraftFolder::remove(std::string_view noteId) {
    if (!usableNoteId(noteId)) {
        return false;
    }
    const std::string target = m_path + "/" + std::string(noteId) + std::string(kDraftSuffix);
    if (disk().unlink(target.c_str()) != 0 && errno != ENOENT) {
        return false;
    }
    syncFolder(m_path);
    return true;
}

std::vector<DraftFolder::Found> DraftFolder::list() const {
    std::vector<Found> found;
    DIR* folder = opendir(m_path.c_str());
    if (folder == nullptr) {
        return found;
    }
    while (const dirent* entry = readdir(folder)) {
        const std::string_view name = entry->d_name;
        if (name.size() <= kDraftSuffix.size() || !name.ends_with(kDraftSuffix) ||
            name.front() == '.') {
            continue;
        }
        const std::string_view id = name.substr(0, name.size() - kDraftSuffix.size());
        std::optional<Draft> draft;
        if (const auto text = readAll(m_path + "/" + std::string(name))) {
            draft = decodeDraft(*text);
        }
        if (draft && draft->noteId != id) {
            draft.reset();
        }
        found.push_back({std::string(name), std::move(draft)});
    }
    closedir(folder);
    return found;
}

bool DraftFolder::setAside(std::string_view fileName, std::string_view reason) {
    const std::string from = m_path + "/" + std::string(fileName);
    const std::string to = from + "." + std::string(reason) + "-" +
                           std::to_string(static_cast<long long>(std::time(nullptr)));
    const bool moved = disk().rename(from.c_str(), to.c_str()) == 0;
    syncFolder(m_path);
    return moved;
}

}  // namespace nivra
