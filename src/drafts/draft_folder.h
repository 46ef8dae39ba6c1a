#pragma once

// The files of one account's drafts: $XDG_STATE_HOME/nivra/drafts/<account folder>/, with
// <note id>.json per note (see draft.h), drafts set aside under other names, and ".lock", held
// by the process that writes there. Folders are made 0700, files 0600; a draft is written
// atomically (a temporary file renamed into place, then fsync of the file and the folder), so a
// kill at any moment leaves either the older or the newer draft whole.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "drafts/draft.h"

namespace nivra {

// $XDG_STATE_HOME/nivra/drafts, or ~/.local/state/nivra/drafts when the variable is unset or
// not an absolute path. "" when neither gives a folder.
std::string draftsRoot();

// The folder name of an account's drafts: "user-" and the account's id as the service numbers
// it. The id, unlike the nickname, stays the account's for good (see former_folders.h for the
// folders named by nicknames); an id that is no plain number is hashed into a plain file name.
std::string accountFolderName(std::string_view accountId);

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

    bool write(const Draft& draft);
    // True also when there was no draft of the note.
    bool remove(std::string_view noteId);

    struct Found {
        std::string fileName;
        std::optional<Draft> draft;  // std::nullopt: unreadable, corrupt or foreign
    };
    // Every "<note id>.json" of the folder (a draft whose id disagrees with its name counts as
    // foreign).
    std::vector<Found> list() const;
    // Renames the file to "<file name>.<reason>-<seconds since the epoch>", out of the way of
    // the journal and of later recoveries, deleting nothing.
    bool setAside(std::string_view fileName, std::string_view reason);

private:
    std::string m_path;
    int m_lockFd = -1;
};

}  // namespace nivra
