#pragma once

// The files of one folder of drafts: $XDG_STATE_HOME/nivra/drafts/<account folder>/ for an
// account's notes, .../drafts/files/ for files on disk. Each document's draft is kept twice:
// "<key>.json", renamed into place at once without waiting for the disk, and
// "<key>.json.synced", written behind it and flushed before it is renamed into place. A kill
// keeps the newest draft (the page cache holds it), and a power cut, which on some file systems
// (XFS; ext4 mounted noauto_da_alloc) can keep a rename but not the data renamed, still leaves
// the last flushed copy whole. Drafts set aside carry other names; ".lock" is held by the
// process that writes there. Folders are made 0700, files 0600. Every write goes through the
// disk seam (files/disk.h).

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "drafts/draft.h"
#include "folders/account_folder.h"  // accountFolderName, for the journal and its users

namespace nivra {

// $XDG_STATE_HOME/nivra/drafts, or ~/.local/state/nivra/drafts when the variable is unset or
// not an absolute path. "" when neither gives a folder.
std::string draftsRoot();

// The folder below the drafts root that keeps the drafts of files on disk, which belong to no
// account.
inline constexpr std::string_view kFileDraftsFolder = "files";

class DraftFolder {
public:
    explicit DraftFolder(std::string path) : m_path(std::move(path)) {}
    ~DraftFolder();
    DraftFolder(const DraftFolder&) = delete;
    DraftFolder& operator=(const DraftFolder&) = delete;

    const std::string& path() const { return m_path; }

    // Makes the folder (and its parents) if need be. False when it cannot be used.
    bool prepare();
    // Takes the folder's lock file without waiting. False when another process holds it.
    bool lock();

    // Both copies, the newest then the flushed one. (The journal's writer makes the two calls
    // itself: the newest copies of a whole batch first, their flushed copies behind them.)
    bool write(const Draft& draft);
    // "<key>.json": written and renamed into place, not flushed.
    bool writeNewest(const Draft& draft);
    // "<key>.json.synced": written, flushed, renamed into place, the folder flushed. Any
    // thread, alongside the other calls: the flush runs under no lock. With `generation` (as
    // syncedGeneration() gave it when the draft was written), a copy whose draft was removed
    // or set aside meanwhile is dropped rather than put back.
    bool writeSynced(const Draft& draft, std::optional<std::uint64_t> generation = std::nullopt);
    // Changes each time the document's draft is removed or set aside.
    std::uint64_t syncedGeneration(std::string_view documentKey);
    // Both copies. True also when there was no draft of the note.
    bool remove(std::string_view documentKey);
    // Whether either copy of the note's draft is in place.
    bool holds(std::string_view documentKey) const;

    struct Found {
        std::string fileName;        // "<key>.json", also when only the flushed copy is left
        std::optional<Draft> draft;  // std::nullopt: unreadable, corrupt or foreign
    };
    // Every draft of the folder, the newer whole one of its two copies (a draft whose id
    // disagrees with its name counts as foreign).
    std::vector<Found> list() const;
    // The note's draft as list() gives it; std::nullopt when neither copy is in place.
    std::optional<Found> find(std::string_view documentKey) const;
    // Renames the file and its flushed copy to "<file name>.<reason>-<seconds since the
    // epoch>" (and "-2", "-3"... when that is taken), out of the way of the journal and of
    // later recoveries, deleting nothing. True when something was moved.
    bool setAside(std::string_view fileName, std::string_view reason);

private:
    std::string m_path;
    int m_lockFd = -1;
    // Held while a flushed copy is renamed into place and while drafts are removed or set
    // aside, never across a flush.
    std::mutex m_renaming;
    std::map<std::string, std::uint64_t, std::less<>> m_generations;  // guarded by m_renaming
};

}  // namespace nivra
