#include "drafts/draft_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ctime>

#include "drafts/former_folders.h"
#include "files/atomic_write.h"
#include "files/disk.h"
#include "files/regular_file.h"
#include "folders/program_folders.h"
#include "text/document_ids.h"

namespace nivra {

namespace {

constexpr std::string_view kDraftSuffix = ".json";

void syncFolder(const std::string& path) {
    nivra::syncFolder(path.c_str());
}

}  // namespace

std::string draftsRoot() {
    const std::filesystem::path state = programFolder(ProgramFolder::State);
    return state.empty() ? std::string() : (state / "drafts").string();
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

namespace {

constexpr std::string_view kSyncedSuffix = ".synced";

// Writes the bytes to "<target>.tmp" (the folder is ours, its lock held: one temporary a
// draft, taken over after a kill) and renames that over the target; `flush`: the file is
// flushed before the rename and the folder after it.
bool replaceFile(const std::string& target, std::string_view bytes, WriteFlush flush,
                 const WriteOptions::RenameGuard* guard = nullptr) {
    WriteOptions options;
    options.flush = flush;
    options.temporary = WriteTemporary::Fixed;
    options.renameGuard = guard;
    const WriteStatus status = writeFile(target, bytes, options).status;
    return status == WriteStatus::Written || status == WriteStatus::Superseded;
}

bool exists(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

// The newer of the two copies that reads as a draft; the quickly written one when both were
// recorded in the same second, since it is never written after the flushed one.
std::optional<Draft> newerWhole(std::optional<Draft> newest, std::optional<Draft> synced) {
    if (newest && synced && synced->savedAt > newest->savedAt) {
        return synced;
    }
    return newest ? std::move(newest) : std::move(synced);
}

}  // namespace

bool DraftFolder::writeNewest(const Draft& draft) {
    if (!isDraftKey(draft.documentKey)) {
        return false;
    }
    // Not flushed: a kill of the program keeps what the page cache holds, while a flush can
    // wait hundreds of milliseconds behind other programs' writes (a build, a browser's
    // cache), and the draft on disk would fall that far behind the editor. The flushed copy
    // written behind it is what a power cut leaves.
    return replaceFile(m_path + "/" + draft.documentKey + std::string(kDraftSuffix),
                       encodeDraft(draft), WriteFlush::None);
}

std::uint64_t DraftFolder::syncedGeneration(std::string_view documentKey) {
    std::lock_guard renaming(m_renaming);
    const auto found = m_generations.find(documentKey);
    return found == m_generations.end() ? 0 : found->second;
}

bool DraftFolder::writeSynced(const Draft& draft, std::optional<std::uint64_t> generation) {
    if (!isDraftKey(draft.documentKey)) {
        return false;
    }
    // Removed or set aside since the draft was written: putting the copy back would bring
    // back a draft the service already holds, or take the place of one set aside.
    const WriteOptions::RenameGuard guard{
        m_renaming, [&] {
            const auto found = m_generations.find(draft.documentKey);
            return !generation || *generation == (found == m_generations.end() ? 0 : found->second);
        }};
    return replaceFile(
        m_path + "/" + draft.documentKey + std::string(kDraftSuffix) + std::string(kSyncedSuffix),
        encodeDraft(draft), WriteFlush::BeforeRename, &guard);
}

bool DraftFolder::write(const Draft& draft) {
    const bool newest = writeNewest(draft);
    return writeSynced(draft) && newest;
}

bool DraftFolder::remove(std::string_view documentKey) {
    if (!isDraftKey(documentKey)) {
        return false;
    }
    const std::string target = m_path + "/" + std::string(documentKey) + std::string(kDraftSuffix);
    std::unique_lock renaming(m_renaming);
    ++m_generations[std::string(documentKey)];
    // The flushed copy goes first: a power cut between the two leaves the newer one.
    for (const std::string& path : {target + std::string(kSyncedSuffix), target}) {
        if (disk().unlink(path.c_str()) != 0 && errno != ENOENT) {
            return false;
        }
    }
    renaming.unlock();
    syncFolder(m_path);
    return true;
}

bool DraftFolder::holds(std::string_view documentKey) const {
    const std::string target = m_path + "/" + std::string(documentKey) + std::string(kDraftSuffix);
    return exists(target) || exists(target + std::string(kSyncedSuffix));
}

std::optional<DraftFolder::Found> DraftFolder::find(std::string_view documentKey) const {
    if (!isDraftKey(documentKey) || !holds(documentKey)) {
        return std::nullopt;
    }
    const std::string name = std::string(documentKey) + std::string(kDraftSuffix);
    const auto read = [&](const std::string& fileName) -> std::optional<Draft> {
        const auto text = readWholeFile(m_path + "/" + fileName);
        auto draft = text ? decodeDraft(*text) : std::nullopt;
        if (draft && draft->documentKey != documentKey) {
            draft.reset();
        }
        return draft;
    };
    return Found{name, newerWhole(read(name), read(name + std::string(kSyncedSuffix)))};
}

std::vector<DraftFolder::Found> DraftFolder::list() const {
    std::vector<Found> found;
    DIR* folder = opendir(m_path.c_str());
    if (folder == nullptr) {
        return found;
    }
    std::vector<std::string> ids;
    while (const dirent* entry = readdir(folder)) {
        std::string_view name = entry->d_name;
        if (name.ends_with(kSyncedSuffix)) {
            name.remove_suffix(kSyncedSuffix.size());
        }
        if (name.size() <= kDraftSuffix.size() || !name.ends_with(kDraftSuffix) ||
            name.front() == '.') {
            continue;
        }
        ids.emplace_back(name.substr(0, name.size() - kDraftSuffix.size()));
    }
    closedir(folder);
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    for (const std::string& id : ids) {
        if (auto one = find(id)) {
            found.push_back(std::move(*one));
        } else {
            // Not a usable id: listed as foreign, so it is set aside.
            found.push_back({id + std::string(kDraftSuffix), std::nullopt});
        }
    }
    return found;
}

bool DraftFolder::setAside(std::string_view fileName, std::string_view reason) {
    const std::string stamp =
        std::string(reason) + "-" + std::to_string(static_cast<long long>(std::time(nullptr)));
    // One free suffix for both copies, so a name set aside earlier is never renamed over.
    std::string suffix = stamp;
    const std::string from = m_path + "/" + std::string(fileName);
    const std::string synced = from + std::string(kSyncedSuffix);
    for (int n = 2; exists(from + "." + suffix) || exists(synced + "." + suffix); ++n) {
        suffix = stamp + "-" + std::to_string(n);
    }
    bool moved = false;
    bool failed = false;
    std::unique_lock renaming(m_renaming);
    const std::string_view name = fileName.substr(0, fileName.rfind(kDraftSuffix));
    ++m_generations[std::string(name)];
    for (const std::string& path : {from, synced}) {
        if (exists(path)) {
            const bool renamed = disk().rename(path.c_str(), (path + "." + suffix).c_str()) == 0;
            moved = moved || renamed;
            failed = failed || !renamed;
        }
    }
    renaming.unlock();
    syncFolder(m_path);
    return moved && !failed;
}

}  // namespace nivra
