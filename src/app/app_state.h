#pragma once

// The program's shared state: the globals every handler shares, touched from the UI thread
// and from worker threads. One mutex guards them all; it is held only inside the accessors
// (or inside update()), never while calling the toolkit, the service or a browser view.
//
// Row numbers are the 1-based numbers of the grid row rule (row number r is grid row r - 1;
// 0 means none). Texts are program text; "" is the initial value.

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>

#include "app/open_document.h"

namespace nivra {

struct AppFields {
    int noteHoverRow = 0;                 // 高级表格_文档 row carrying the hover colour
    int notebookSelectedRow = 0;          // notebook last chosen in 高级表格_文集
    int notebookHoverRow = 0;             // 高级表格_文集 row carrying the hover colour
    std::string currentNotebookId;        // notebook last chosen or right-clicked (menu target)
    std::string sessionCookie;            // taken over from the sign-in view; never log it
    bool signedIn = false;                // sign-in accepted or under way
    std::int64_t lastAutosaveLength = 0;  // preview text length at the last autosave
    std::string currentNoteId;            // note last opened or right-clicked (menu target)
    bool startupHomePending = false;      // set at creation, cleared at the first home address
    std::string currentNoteTitle;         // title of the note open in the editor, as opened
    bool signInPending = false;           // sign-in submission seen, home address awaited
    bool signOutPending = false;          // sign-out address seen, home address awaited
    int noteSelectedRow = 0;              // note last chosen in 高级表格_文档
    // The document open in the editor (a note or a file, never both), taken when it was opened.
    // A right click changes currentNoteId/currentNotebookId (the menu targets) but never this,
    // so saves and the editor page's delete always reach the open note.
    OpenDocument openDocument;
};

class AppState {
public:
    AppState() = default;
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    // A consistent copy of every field.
    AppFields snapshot() const {
        std::lock_guard lock(m_mutex);
        return m_fields;
    }

    // Runs f(AppFields&) under the lock and gives its result: for read-modify-write steps
    // that must not interleave with other threads. f must not call out (toolkit, service).
    template <class F>
    decltype(auto) update(F&& f) {
        std::lock_guard lock(m_mutex);
        return std::forward<F>(f)(m_fields);
    }

#define NIVRA_APP_STATE_FIELD(Type, name, setter) \
    Type name() const {                           \
        std::lock_guard lock(m_mutex);            \
        return m_fields.name;                     \
    }                                             \
    void setter(Type value) {                     \
        std::lock_guard lock(m_mutex);            \
        m_fields.name = std::move(value);         \
    }

    NIVRA_APP_STATE_FIELD(int, noteHoverRow, setNoteHoverRow)
    NIVRA_APP_STATE_FIELD(int, notebookSelectedRow, setNotebookSelectedRow)
    NIVRA_APP_STATE_FIELD(int, notebookHoverRow, setNotebookHoverRow)
    NIVRA_APP_STATE_FIELD(std::string, currentNotebookId, setCurrentNotebookId)
    NIVRA_APP_STATE_FIELD(std::string, sessionCookie, setSessionCookie)
    NIVRA_APP_STATE_FIELD(bool, signedIn, setSignedIn)
    NIVRA_APP_STATE_FIELD(std::int64_t, lastAutosaveLength, setLastAutosaveLength)
    NIVRA_APP_STATE_FIELD(std::string, currentNoteId, setCurrentNoteId)
    NIVRA_APP_STATE_FIELD(bool, startupHomePending, setStartupHomePending)
    NIVRA_APP_STATE_FIELD(std::string, currentNoteTitle, setCurrentNoteTitle)
    NIVRA_APP_STATE_FIELD(bool, signInPending, setSignInPending)
    NIVRA_APP_STATE_FIELD(bool, signOutPending, setSignOutPending)
    NIVRA_APP_STATE_FIELD(int, noteSelectedRow, setNoteSelectedRow)
    NIVRA_APP_STATE_FIELD(OpenDocument, openDocument, setOpenDocument)

#undef NIVRA_APP_STATE_FIELD

    // Parts of the open document ("" when it is not of that kind).
    std::string openNoteId() const {
        return openDocument().noteId();
    }
    std::string openNoteNotebookId() const {
        return openDocument().notebookId();
    }
    std::string openNoteAutosaveControl() const {
        return openDocument().autosaveControl();
    }
    std::string openFilePath() const {
        return openDocument().filePath();
    }
    std::string openDocumentKey() const {
        return openDocument().key();
    }

private:
    mutable std::mutex m_mutex;
    AppFields m_fields;
};

}  // namespace nivra
