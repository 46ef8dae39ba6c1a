#pragma once

// The handlers of the editor page: the preview that follows the editor, saving (the save
// button and Ctrl+S, the autosave, before another note is opened and before the program quits),
// the unsaved mark, the draft journal and the recovery of drafts after signing in, and the
// toolbar (undo, redo, insert image, download).
//
// Every handler runs on the UI thread. Saves and image uploads run on worker threads started
// through the toolkit, which they reach again only through the toolkit; drafts are written by
// the journal's own thread.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "drafts/draft_journal.h"
#include "drafts/set_aside_drafts.h"
#include "editing/note_saver.h"
#include "editing/preview_pipeline.h"
#include "editing/word_count.h"
#include "http/request_limits.h"

namespace nivra {

struct AppContext;
struct MainWindowEvents;

class EditingHandlers : public std::enable_shared_from_this<EditingHandlers> {
public:
    // The context must outlive the object and every thread it starts. Drafts go below
    // `draftsFolder` (draftsRoot() in the program).
    static std::shared_ptr<EditingHandlers> create(AppContext& context, std::string draftsFolder,
                                                   DraftJournal::Timing timing = {});

    // 代码编辑框 changed its text, selection or scroll position: rebuilds the preview from the
    // whole text, notes a changed text (unsaved mark, journal, the pause autosave), runs the
    // autosave check with the preview text's length, calls setMd when the preview text changed.
    void editorUpdated();
    // The user changed the title box: as a changed text, without the preview.
    void titleEdited();
    // The autosave check: when the open note has unsaved changes and the length has moved by
    // more than 50 bytes since the last autosave (or since the note was opened), starts a
    // save, keeps the length and shows "自动保存".
    void autosaveCheck(std::size_t previewLength);
    // Ctrl+S (character 19) saves as the save button does and is itself refused; any other
    // character goes in as usual.
    std::optional<bool> characterInput(int code);

    void saveClicked();
    void undoClicked();
    void redoClicked();
    // Asks for an image file and uploads it on a worker thread; the link goes in at the caret
    // once the upload gives an address.
    void imageClicked();
    // Asks for a folder and writes the editor's text there under the open note's title.
    void downloadClicked();

    // Before another note replaces the open one in the editor: saves the open note's unsaved
    // changes and waits for every running save (at most kSaveWaitLimit, showing "正在保存...").
    // True when the other note may be opened: nothing was unsaved, the save was accepted, or
    // the user chose to open it after a failed save.
    bool saveBeforeSwitching();
    // After the user agreed to quit: saves unsaved changes and waits for running saves (at
    // most kSaveWaitLimit), showing "正在保存...". True when the program may close: nothing is
    // left unsaved, or the user chose to quit after a failed save.
    bool saveBeforeQuitting();
    // UI thread, when the writer signs out on the service's page (before the service ends the
    // session): saves the open note's unsaved changes; true when nothing is left unsaved.
    bool saveBeforeSigningOut();
    // UI thread, once signed out: no note is open any more. With `keepText` (its save failed)
    // the editor and the title box keep the writer's text, else both are emptied.
    void forgetAccount(bool keepText);

    // After each sign-in, with the account's id (the service's number for it, see
    // SignedInUser) and its nickname: journals into that account's drafts from now on (those
    // earlier versions kept under the nickname move there) and offers each draft whose text
    // or title differs from the service's copy ("发现未保存的内容，是否恢复？" and the note's
    // title). Yes opens it in the editor, unsaved, measured against the version it was based
    // on, so a save that finds the note changed since merges with that change; No sets it
    // aside. Corrupt drafts are set aside with a status note.
    // After a session ended: the same account sends the save the ended session refused;
    // another account counts as a sign-out for the open note (forgetAccount, the text kept
    // when unsaved), whose saves are dropped.
    //
    // A draft an earlier run left is also offered when its document is opened (a note whose
    // lookup failed at sign-in, one opened before the offer came, a file on disk).
    void recoverDrafts(const std::string& accountId, const std::string& nickname = {});
    // The next opening of the document (`key` as openDocumentKey gives it) takes its earlier
    // draft without asking: the writer already chose to recover it.
    void recoverOnOpening(std::string key) { m_recoverOnOpening = std::move(key); }

    // The folders whose set-aside drafts the writer may open again: the signed-in account's
    // and the files'.
    std::vector<std::string> setAsideFolders() const;
    // A note's set-aside draft the writer chose: the service's copy is read on a worker, then
    // the note opens and takes the draft as a recovered one does (an earlier run's draft of
    // the note still in place is set aside first, so it stays listed). Nothing is removed
    // when the note cannot be read or the writer keeps the other version.
    void openSetAsideNoteDraft(SetAsideDraft entry);
    // Puts a draft into the open document, a file holding `opened` (as read, or the editor's
    // text when it was open already): joined with the changes made since the draft's base,
    // as a file's draft at its opening. False when nothing was taken.
    bool takeDraft(const Draft& draft, const NoteVersion& opened);
    // After a set-aside draft was taken into the editor: its copies are removed once the
    // journal holds the editor's text in the document's own draft (or the document itself
    // holds it), checked on a worker after the journal's flush; else they stay.
    void forgetSetAside(SetAsideDraft entry);

    // What the preview is built from, given the editor's text (the text itself when unset).
    void setPreviewSource(std::function<std::string(const std::string&)> source) {
        m_previewSource = std::move(source);
    }

    // Runs on the UI thread when a save found the session ended, after the status said so (the
    // session module shows the sign-in page). The note stays open and journaled; its save is
    // sent again after the next sign-in with the same account.
    void setOnSessionEnded(std::function<void()> hook) { m_onSessionEnded = std::move(hook); }

    NoteSaver& saver() { return *m_saver; }
    DraftJournal& journal() { return *m_journal; }

    // How long switching notes, signing out or quitting waits for saves, "正在保存..." shown
    // meanwhile. A save makes two requests (the counter's list, then the save), each of which
    // may take the whole exchange's limit when an answer trickles in; a save that also merges
    // after a 409 may run longer, and the writer is then asked as after a failed save while it
    // goes on.
    static constexpr std::chrono::milliseconds kSaveWaitLimit{2 * RequestLimits{}.totalMs + 5000};
    // An automatic save runs once the writer has paused this long with unsaved changes.
    static constexpr int kPauseAutosaveMs = 2000;

private:
    EditingHandlers(AppContext& context, std::string draftsFolder, DraftJournal::Timing timing);
    struct Recovery;

    NoteVersion currentVersion();
    // The open note's version seen (each editor update, each title edit). True for the first
    // version seen of a note just opened.
    bool versionSeen(const NoteVersion& current);
    void showUnsavedMark(bool shown);
    void refreshUnsaved();
    void pauseAutosave(std::uint64_t generation);
    void startAutosave();
    bool saveAndWait();
    void offerDrafts(std::shared_ptr<std::vector<Recovery>> found, bool corruptSetAside);
    // True when the editor took the draft.
    bool openRecovered(const Recovery& recovery);
    // The writer declined the document's earlier draft: it is set aside, not deleted.
    void declined(const std::string& key);
    // The open document was just opened as `opened`: offers the draft an earlier run left.
    void offerEarlierDraft(const std::string& key, const NoteVersion& opened);
    // Puts an earlier draft into the open document, which holds `opened` (the service's copy
    // with the counter `openedCounter`, or the file as read). False when the writer kept the
    // other version instead.
    bool takeEarlierDraft(const Draft& draft, const NoteVersion& opened,
                          const std::string& openedCounter);
    void sessionEnded();

    AppContext& m_context;
    std::shared_ptr<NoteSaver> m_saver;
    std::unique_ptr<DraftJournal> m_journal;
    PreviewBuilder m_preview;
    WordCounter m_words;
    std::size_t m_wordsShown = 0;  // the count in the navigation bar (a fresh page shows none)
    // What the preview page was last sent.
    std::string m_textInPreview;
    std::vector<RewrittenBlock> m_blocksInPreview;
    int m_topLineInPreview = 0;  // the editor's top line the preview shows (a fresh page: the top)
    std::function<std::string(const std::string&)> m_previewSource;

    // The open note's version last seen, and whether any of its versions was journaled.
    std::string m_seenDocumentKey;
    NoteVersion m_seen;
    bool m_journaled = false;
    bool m_unsaved = false;
    bool m_markShown = false;
    std::uint64_t m_pauseGeneration = 0;

    std::function<void()> m_onSessionEnded;
    std::string m_account;           // the id of the account signed in last ("" before the first)
    bool m_saveAfterSignIn = false;  // a save found the session ended, until the next sign-in
    std::string m_recoverOnOpening;  // see recoverOnOpening
    const std::string m_draftsRoot;
};

// Fills editorUpdated, titleEdited, editorCharInput, the save, undo, redo, image and download
// buttons and quitConfirmed (after any quitConfirmed already set). Returns the handlers'
// object, whose saveBeforeSwitching the document lists call before they open a note and whose
// recoverDrafts runs after each sign-in.
std::shared_ptr<EditingHandlers> installEditingHandlers(AppContext& context,
                                                        MainWindowEvents& events,
                                                        std::string draftsFolder,
                                                        DraftJournal::Timing timing = {});

}  // namespace nivra
