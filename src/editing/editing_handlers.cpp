#include "editing/editing_handlers.h"

#include <algorithm>
#include <ctime>
#include <utility>
#include <vector>

#include "app/app_context.h"
#include "app/app_state.h"
#include "app/main_window_events.h"
#include "app/open_document.h"
#include "app/page_bridge.h"
#include "app/preview_page.h"
#include "app/toolkit.h"
#include "browser/browser_view.h"
#include "diag/log.h"
#include "json/json_document.h"
#include "editing/autosave.h"
#include "editing/download.h"
#include "editing/editing_texts.h"
#include "editing/local_file_texts.h"
#include "editing/upload_failure.h"
#include "merge/text_merge.h"
#include "service_client/service_client.h"
#include "text/conversions.h"

namespace nivra {

namespace {
constexpr int kCtrlS = 19;
}  // namespace

std::shared_ptr<EditingHandlers> EditingHandlers::create(AppContext& context,
                                                         std::string draftsFolder,
                                                         DraftJournal::Timing timing) {
    std::shared_ptr<EditingHandlers> handlers(
        new EditingHandlers(context, std::move(draftsFolder), timing));
    // On the saving worker: the draft of exactly that version goes, and the mark follows.
    std::weak_ptr<EditingHandlers> weak = handlers;
    handlers->m_saver->setAcceptedListener([weak, &context](const std::string& documentKey,
                                                            const NoteSaver::AcceptedSave& save) {
        if (auto self = weak.lock()) {
            // A newer draft grew from the saved text only when the save sent the editor's
            // own text; a merged version is not yet what the editor shows.
            std::optional<std::string> baseCounter;
            if (save.asSent && !DraftJournal::isFileKey(documentKey)) {
                baseCounter = std::to_string(save.counter);
            }
            self->m_journal->confirmSaved(documentKey, save.version.text,
                                          gbkToUtf8(save.version.title), std::move(baseCounter));
        }
        context.toolkit.postToUiThread([weak] {
            if (auto self = weak.lock()) {
                self->refreshUnsaved();
            }
        });
    });
    // Before the save goes out, the draft on disk names it: a kill after the service took it
    // finds the version the draft grew from.
    handlers->m_saver->setSendingListener(
        [weak](const std::string& documentKey, const NoteVersion& version, long long counter) {
            if (auto self = weak.lock()) {
                self->m_journal->sending(documentKey, version.text, gbkToUtf8(version.title),
                                         std::to_string(counter));
            }
        });
    handlers->m_saver->setSessionEndedListener([weak, &context] {
        context.toolkit.postToUiThread([weak] {
            if (auto self = weak.lock()) {
                self->sessionEnded();
            }
        });
    });
    return handlers;
}

EditingHandlers::EditingHandlers(AppContext& context, std::string draftsFolder,
                                 DraftJournal::Timing timing)
    : m_context(context),
      m_saver(NoteSaver::create(context)),
      // The failure note runs on the journal's thread, once: editing goes on, warned.
      m_journal(std::make_unique<DraftJournal>(
          draftsFolder, timing,
          [&context] { showStatus(context, editing_texts::kDraftsUnwritable); })),
      m_draftsRoot(std::move(draftsFolder)) {}

void EditingHandlers::refreshUnsaved() {
    if (m_context.state.openDocumentKey().empty()) {
        return;
    }
    m_unsaved = m_saver->hasUnsavedChanges(currentVersion());
    showUnsavedMark(m_unsaved);
}

NoteVersion EditingHandlers::currentVersion() {
    return {m_context.toolkit.editorGetText(), m_context.toolkit.text(Control::TitleEdit)};
}

void EditingHandlers::editorUpdated() {
    NoteVersion current{m_context.toolkit.editorGetText(),
                        m_context.toolkit.text(Control::TitleEdit)};
    const bool opened = versionSeen(current);
    const std::size_t words = m_words.count(current.text);
    if (words != m_wordsShown) {
        m_wordsShown = words;
        m_context.navView.runScript("setCount(" + std::to_string(words) + ")");
    }
    const PreviewResult& preview =
        m_preview.build(m_previewSource ? m_previewSource(current.text) : current.text);
    if (opened) {
        // The length rule measures from the text the note was opened with.
        m_context.state.setLastAutosaveLength(static_cast<std::int64_t>(preview.previewLength));
    }
    autosaveCheck(preview.previewLength);
    // Caret moves and scrolling report updates too, several per key press. The page already
    // shows an unchanged text, and handing it a long note again costs the page a parse of the
    // whole script each time, so only a changed text is sent.
    if (preview.setMdArgument != m_textInPreview || preview.blocks != m_blocksInPreview) {
        m_textInPreview = preview.setMdArgument;
        m_blocksInPreview = preview.blocks;
        m_context.preview.runScript(previewScript(preview));
    }
    // The preview follows the editor's scrolling (a caret moved out of view scrolls too), and
    // only that: typing within the visible part leaves the preview where it is.
    const int topLine = m_context.toolkit.editorTopLine();
    if (topLine != m_topLineInPreview) {
        m_topLineInPreview = topLine;
        m_context.preview.runScript("showLine(" + std::to_string(topLine) + ")");
    }
}

void EditingHandlers::titleEdited() {
    versionSeen(currentVersion());
}

bool EditingHandlers::versionSeen(const NoteVersion& current) {
    const AppFields fields = m_context.state.snapshot();
    const std::string documentKey = fields.openDocument.key();
    if (documentKey.empty()) {
        return false;
    }
    m_saver->noteVersion(current);
    m_unsaved = m_saver->hasUnsavedChanges(current);
    showUnsavedMark(m_unsaved);
    const bool sameNote = documentKey == m_seenDocumentKey;
    if (sameNote && current == m_seen) {
        return false;  // a caret move or a scroll
    }
    if (!sameNote) {
        m_seenDocumentKey = documentKey;
        m_journaled = false;
        offerEarlierDraft(documentKey, current);
    }
    m_seen = current;
    // Once a version was journaled, later ones are too, even one equal to the saved text: the
    // draft on disk must never stay older than the editor.
    if (m_unsaved || m_journaled) {
        // The version the changes are made to and its counter: a recovery merges against it.
        const NoteVersion base = m_saver->savedVersion();
        const std::optional<long long> baseCounter = m_saver->savedCounter();
        Draft draft{
            documentKey,
            fields.openDocument.notebookId(),
            gbkToUtf8(current.title),
            current.text,
            baseCounter ? std::to_string(*baseCounter) : fields.openDocument.autosaveControl(),
            static_cast<std::int64_t>(std::time(nullptr))};
        draft.baseText = base.text;
        draft.baseTitle = gbkToUtf8(base.title);
        draft.filePath = fields.openDocument.filePath();
        m_journal->record(std::move(draft));
        m_journaled = true;
    }
    // A file is written when the writer saves it, switches or quits, never on its own.
    if (m_unsaved && !fields.openDocument.isFile()) {
        const std::uint64_t generation = ++m_pauseGeneration;
        std::weak_ptr<EditingHandlers> weak = weak_from_this();
        m_context.toolkit.runLater(kPauseAutosaveMs, [weak, generation] {
            if (auto self = weak.lock()) {
                self->pauseAutosave(generation);
            }
        });
    }
    return !sameNote;
}

void EditingHandlers::showUnsavedMark(bool shown) {
    if (shown != m_markShown) {
        m_markShown = shown;
        m_context.toolkit.setUnsavedMark(shown);
    }
}

void EditingHandlers::pauseAutosave(std::uint64_t generation) {
    // A newer change started its own pause.
    if (generation == m_pauseGeneration && m_saver->hasUnsavedChanges(currentVersion())) {
        startAutosave();
    }
}

void EditingHandlers::startAutosave() {
    if (m_saver->requestSave(false)) {
        showStatus(m_context, editing_texts::kAutosaving);
    }
}

void EditingHandlers::autosaveCheck(std::size_t previewLength) {
    const auto last = static_cast<std::size_t>(m_context.state.lastAutosaveLength());
    if (!m_unsaved || !m_context.state.openFilePath().empty() ||
        !autosaveDue(previewLength, last) || !m_saver->requestSave(false)) {
        return;
    }
    m_context.state.setLastAutosaveLength(static_cast<std::int64_t>(previewLength));
    showStatus(m_context, editing_texts::kAutosaving);
}

std::optional<bool> EditingHandlers::characterInput(int code) {
    if (code == kCtrlS) {
        saveClicked();
        return false;
    }
    return std::nullopt;
}

void EditingHandlers::saveClicked() {
    if (!m_saver->requestSave(true)) {
        showStatus(m_context, editing_texts::kSaveFailed);  // no note is open
    }
}

void EditingHandlers::undoClicked() {
    m_context.toolkit.editorUndo();
    showStatus(m_context, editing_texts::kUndone);
}

void EditingHandlers::redoClicked() {
    m_context.toolkit.editorRedo();
    showStatus(m_context, editing_texts::kRedone);
}

void EditingHandlers::imageClicked() {
    const std::optional<std::string> path = m_context.toolkit.chooseFile();
    if (!path) {
        return;
    }
    showStatus(m_context, editing_texts::kUploadingImage);
    const std::string documentKey = m_context.state.openDocumentKey();
    m_context.toolkit.startThread([self = shared_from_this(), path = *path, documentKey] {
        std::string name;
        ImageFileProblem problem = ImageFileProblem::None;
        const std::string address = self->m_context.service.uploadImage(path, name, &problem);
        const std::string link = "![" + name + "](" + address + ")";
        self->m_context.toolkit.postToUiThread([self, address, link, documentKey, problem] {
            if (address.empty()) {
                showStatus(self->m_context, uploadFailureText(problem));
                return;
            }
            // The link belongs to the note the image was chosen for: inserted there when that
            // note is open (again), else kept on the clipboard for the writer to place.
            if (self->m_context.state.openDocumentKey() != documentKey) {
                self->m_context.toolkit.copyToClipboard(gbkToUtf8(link));
                showStatus(self->m_context, editing_texts::kImageLinkCopied);
                return;
            }
            self->m_context.toolkit.editorInsertAtCaret(gbkToUtf8(link));
        });
    });
}

void EditingHandlers::downloadClicked() {
    Toolkit& toolkit = m_context.toolkit;
    const std::string folder = toolkit.browseForFolder(editing_texts::kChooseDownloadFolder);
    if (folder.empty()) {
        return;
    }
    const std::string bytes = utf8ToGbk(toolkit.editorGetText());
    const bool written =
        writeFileReplacing(downloadPath(folder, m_context.state.currentNoteTitle()), bytes);
    showStatus(m_context, written ? editing_texts::kDownloaded : editing_texts::kDownloadFailed);
}

bool EditingHandlers::saveAndWait() {
    // The wait can be long (see kSaveWaitLimit): the writer sees why nothing happens yet.
    if (m_saver->busy() || m_saver->hasUnsavedChanges(currentVersion())) {
        showStatus(m_context, editing_texts::kSaving);
    }
    if (!m_saver->hasUnsavedChanges(currentVersion())) {
        m_saver->waitUntilIdle(kSaveWaitLimit);
        return true;
    }
    m_saver->requestSave(false);
    // The wait runs a nested event loop. Safe to re-enter: keys typed meanwhile go to the
    // editor and the journal as ever, and an opening or quit asked for meanwhile waits for
    // these same saves through its own call here; the openings check afterwards that they are
    // still the newest. Judged by what the save sent: keys pressed during the wait stay in the
    // editor and in the journal, they do not turn an accepted save into a failure.
    return m_saver->waitUntilIdle(kSaveWaitLimit) && m_saver->lastSaveAccepted();
}

bool EditingHandlers::saveBeforeSwitching() {
    if (saveAndWait()) {
        return true;
    }
    return m_context.toolkit.messageBox(editing_texts::kOpenAfterFailedSave) ==
           MessageBoxAnswer::Yes;
}

bool EditingHandlers::saveBeforeSigningOut() {
    return saveAndWait();
}

void EditingHandlers::forgetAccount(bool keepText) {
    // A file on disk belongs to no account: it stays open with the writer's text, and only its
    // own saves may write it (an emptied editor saved over it would lose the file).
    if (!m_context.state.openFilePath().empty()) {
        return;
    }
    m_context.state.update([](AppFields& fields) {
        fields.openDocument = {};
        fields.currentNoteTitle.clear();
        fields.lastAutosaveLength = 0;
    });
    if (!keepText) {
        m_context.toolkit.setText(Control::TitleEdit, "");
        m_context.toolkit.editorSetText("");
        // The hidden editor reports no update: the word count and the preview are told here.
        editorUpdated();
    }
}

bool EditingHandlers::saveBeforeQuitting() {
    if (!saveAndWait() && m_context.toolkit.messageBox(editing_texts::kQuitAfterFailedSave) !=
                              MessageBoxAnswer::Yes) {
        return false;
    }
    m_saver->close();
    m_journal->flush();
    return true;
}

// ---- drafts after signing in -------------------------------------------------------------------

struct EditingHandlers::Recovery {
    std::string fileName;
    Draft draft;
    NoteVersion service;         // the service's copy: text (UTF-8) and title (program text)
    std::string serviceCounter;  // the service's counter of that copy
};

namespace {

// The message offering a draft, naming its document (a note's title, a file's path).
std::string recoverQuestion(const Draft& draft) {
    return std::string(editing_texts::kRecoverDraft) + "\n" +
           utf8ToGbk(draft.filePath.empty() ? draft.title : draft.filePath);
}

// The version a recovered draft's changes are measured from, and the service's counter of it;
// std::nullopt when that cannot be known (a draft kept before drafts held their base, of a note
// changed since), and merging against anything else could undo a change made elsewhere.
struct DraftBase {
    NoteVersion version;
    std::string counter;
};
std::optional<DraftBase> draftBase(const Draft& draft, const NoteVersion& service,
                                   const std::string& serviceCounter) {
    // A save under way when the draft was written went through: the draft grew from it.
    if (draft.sentText && !draft.sentAutosaveControl.empty() &&
        draft.sentAutosaveControl == serviceCounter && *draft.sentText == service.text &&
        (!draft.sentTitle || utf8ToGbk(*draft.sentTitle) == service.title)) {
        return DraftBase{service, serviceCounter};
    }
    if (draft.baseText) {
        NoteVersion base{*draft.baseText,
                         draft.baseTitle ? utf8ToGbk(*draft.baseTitle) : service.title};
        if (!draft.baseAutosaveControl.empty()) {
            return DraftBase{std::move(base), draft.baseAutosaveControl};
        }
        if (base.text == service.text) {
            return DraftBase{service, serviceCounter};
        }
        return std::nullopt;
    }
    if (!draft.baseAutosaveControl.empty() && draft.baseAutosaveControl == serviceCounter) {
        return DraftBase{service, serviceCounter};  // nobody saved the note since
    }
    return std::nullopt;
}

// Why a recovery asks whether the draft goes over changes made elsewhere: the counters and
// which texts matched, never the texts themselves.
void logChangedElsewhere(const Draft& draft, const NoteVersion& service,
                         const std::string& serviceCounter) {
    if (!diag::debugEnabled()) {
        return;
    }
    const auto same = [](bool yes) { return yes ? "yes" : "no"; };
    diag::debug("recovery: note " + draft.documentKey +
                " changed since its draft's base? base counter '" + draft.baseAutosaveControl +
                "', sent counter '" + draft.sentAutosaveControl + "', service counter '" +
                serviceCounter + "'; service text is the base's: " +
                same(draft.baseText && *draft.baseText == service.text) +
                ", the sent one's: " + same(draft.sentText && *draft.sentText == service.text) +
                ", the draft's: " + same(draft.content == service.text) +
                "; service title is the sent one's: " +
                same(draft.sentTitle && utf8ToGbk(*draft.sentTitle) == service.title));
}

// A draft holding nothing its base did not hold: nothing to recover.
bool draftChangesNothing(const Draft& draft) {
    return draft.baseText && draft.baseTitle && *draft.baseText == draft.content &&
           *draft.baseTitle == draft.title;
}

}  // namespace

void EditingHandlers::sessionEnded() {
    if (m_saveAfterSignIn) {
        // Another save ran into the same ended session: the sign-in page is already shown,
        // and sending it there again would undo what the writer has typed into it.
        return;
    }
    m_saveAfterSignIn = true;
    showLastingStatus(m_context, editing_texts::kSessionEnded);
    if (m_onSessionEnded) {
        m_onSessionEnded();
    }
}

void EditingHandlers::recoverDrafts(const std::string& accountId, const std::string& nickname) {
    const AppFields fields = m_context.state.snapshot();
    const bool noteOpen = fields.openDocument.isNote();
    const bool otherAccount = !m_account.empty() && accountId != m_account;
    if (otherAccount && noteOpen) {
        // Another writer signed in after this one's session ended: for the open note this is a
        // sign-out. Its saves would go out with the other account's cookies and its drafts into
        // the other account's folder, so it closes before the journal changes folders; its
        // draft stays in its own account's folder, offered when that account signs in again.
        forgetAccount(/*keepText=*/m_saver->hasUnsavedChanges(currentVersion()));
    }
    const bool refused = std::exchange(m_saveAfterSignIn, false);
    if (refused) {
        releaseLastingStatus(m_context);
    }
    if (otherAccount) {
        m_saver->dropHeldSaves();
    } else {
        // The same writer again: the save the ended session refused goes now.
        // A save waiting for the sign-in reads the editor when it runs: another one would only
        // send the same text again once it had started.
        const bool resumed = m_saver->resumeHeldSaves();
        if (refused && noteOpen && !resumed) {
            m_saver->requestSave(false);
        }
    }
    m_account = accountId;
    switch (m_journal->useAccount(accountId, {nickname})) {
        case DraftJournal::AccountStatus::Ready:
            break;
        case DraftJournal::AccountStatus::Unusable:
            showStatus(m_context, editing_texts::kDraftsUnwritable);
            return;
        case DraftJournal::AccountStatus::TakenByAnotherProcess:
            showStatus(m_context, editing_texts::kDraftsInUse);
            return;
    }
    // A note opened before its account's drafts were known: its earlier draft is offered now,
    // unless the writer has changed the note since.
    const std::string openKey = m_context.state.openDocumentKey();
    if (!openKey.empty() && !DraftJournal::isFileKey(openKey) && !m_unsaved) {
        offerEarlierDraft(openKey, currentVersion());
    }
    m_context.toolkit.startThread([self = shared_from_this()] {
        ServiceClient& service = self->m_context.service;
        auto found = std::make_shared<std::vector<Recovery>>();
        bool corrupt = false;
        for (auto& file : self->m_journal->drafts()) {
            if (!file.draft) {
                self->m_journal->setAside(file.fileName, "corrupt");
                corrupt = true;
                continue;
            }
            // A file's draft kept here before files had a folder of their own names no note
            // and no path: it stays where it is, on disk.
            if (DraftJournal::isFileKey(file.draft->documentKey)) {
                continue;
            }
            if (draftChangesNothing(*file.draft)) {
                self->m_journal->remove(file.draft->documentKey);
                continue;
            }
            // A draft whose note cannot be read now (the service down, the note gone) stays
            // for a later sign-in, or for the note's opening.
            const std::optional<std::string> content =
                service.getNoteContent(file.draft->documentKey);
            const auto state =
                content ? service.findNote(file.draft->notebookId, file.draft->documentKey)
                        : std::nullopt;
            if (!content || !state) {
                continue;
            }
            NoteVersion copy{gbkToUtf8(*content), state->title};
            if (copy.text == file.draft->content && gbkToUtf8(copy.title) == file.draft->title) {
                self->m_journal->remove(file.draft->documentKey);
                continue;
            }
            found->push_back({file.fileName, std::move(*file.draft), std::move(copy),
                              std::to_string(state->autosaveControl)});
        }
        self->m_context.toolkit.postToUiThread(
            [self, found, corrupt] { self->offerDrafts(found, corrupt); });
    });
}

void EditingHandlers::offerDrafts(std::shared_ptr<std::vector<Recovery>> found,
                                  bool corruptSetAside) {
    if (corruptSetAside) {
        showStatus(m_context, editing_texts::kCorruptDraftSetAside);
    }
    for (const Recovery& recovery : *found) {
        // The open note's draft was offered when it was opened; a draft taken, declined or
        // replaced since it was listed is no longer the earlier run's.
        if (recovery.draft.documentKey == m_context.state.openNoteId() ||
            !m_journal->earlierDraft(recovery.draft.documentKey)) {
            continue;
        }
        if (m_context.toolkit.messageBox(recoverQuestion(recovery.draft)) !=
            MessageBoxAnswer::Yes) {
            declined(recovery.draft.documentKey);
            continue;
        }
        openRecovered(recovery);
        return;  // the others wait for the next sign-in: one note is open at a time
    }
}

bool EditingHandlers::openRecovered(const Recovery& recovery) {
    if (!m_context.state.openDocumentKey().empty() && !saveBeforeSwitching()) {
        return false;
    }
    const Draft& draft = recovery.draft;
    openInEditor(m_context,
                 OpenDocument::note(draft.documentKey, draft.notebookId, recovery.serviceCounter),
                 recovery.service.title, recovery.service.text, [&] {
                     // Known as the open note from here on, so the editor's update offers
                     // nothing again.
                     m_saver->noteVersion(recovery.service);
                     m_seenDocumentKey = draft.documentKey;
                     m_journaled = false;
                 });
    return takeEarlierDraft(draft, recovery.service, recovery.serviceCounter);
}

void EditingHandlers::declined(const std::string& key) {
    // Kept beside the drafts, where the writer can still open it; the status says it is kept.
    if (m_journal->setAsideEarlier(key, "declined")) {
        showStatus(m_context, editing_texts::kEarlierDraftSetAside);
    }
}

void EditingHandlers::offerEarlierDraft(const std::string& key, const NoteVersion& opened) {
    const bool chosen = m_recoverOnOpening == key;
    m_recoverOnOpening.clear();
    std::optional<Draft> draft = m_journal->earlierDraft(key);
    if (!draft) {
        return;
    }
    if (draft->content == opened.text &&
        (!draft->filePath.empty() || draft->title == gbkToUtf8(opened.title))) {
        m_journal->adopt(key);  // the document holds it: nothing to recover
        return;
    }
    // Asked once the opening is over (this runs inside the editor's update).
    std::weak_ptr<EditingHandlers> weak = weak_from_this();
    m_context.toolkit.postToUiThread([weak, key, opened, chosen, draft = std::move(*draft)] {
        auto self = weak.lock();
        if (!self || self->m_context.state.openDocumentKey() != key) {
            return;  // another document was opened meanwhile: the draft waits for its next opening
        }
        Toolkit& toolkit = self->m_context.toolkit;
        if (self->currentVersion() != opened) {
            // Typed into already: the journal set the draft aside before writing over it.
            showStatus(self->m_context, editing_texts::kEarlierDraftSetAside);
            return;
        }
        if (!chosen && toolkit.messageBox(recoverQuestion(draft)) != MessageBoxAnswer::Yes) {
            self->declined(key);
            return;
        }
        self->takeEarlierDraft(draft, opened, self->m_context.state.openNoteAutosaveControl());
    });
}

bool EditingHandlers::takeEarlierDraft(const Draft& draft, const NoteVersion& opened,
                                       const std::string& openedCounter) {
    Toolkit& toolkit = m_context.toolkit;
    if (!draft.filePath.empty()) {
        // A file has no counter to claim: the draft's changes are joined here with whatever
        // changed on disk since its base, conflicts shown between markers for the writer.
        std::string text = draft.content;
        if (draft.baseText && *draft.baseText != opened.text) {
            const TextMerge merged = mergeTexts(*draft.baseText, draft.content, opened.text);
            if (!merged.failed) {
                text = merged.text;
            }
            if (!merged.clean) {
                showLastingStatus(m_context, editing_texts::kFileChangedSinceDraft);
            }
        }
        m_journal->adopt(draft.documentKey);
        toolkit.editorSetText(text);
        return true;
    }
    // The writer decides whether the draft goes over changes made elsewhere; the other
    // version kept sets the draft aside, where it can still be opened.
    const auto overwriteChosen = [&] {
        logChangedElsewhere(draft, opened, openedCounter);
        const int choice = toolkit.choose(editing_texts::kDraftChangedElsewhere,
                                          {std::string(editing_texts::kRecoverOverwriting),
                                           std::string(editing_texts::kKeepOtherVersion)});
        if (choice != 0) {
            declined(draft.documentKey);
        }
        return choice == 0;
    };
    std::optional<DraftBase> base = draftBase(draft, opened, openedCounter);
    if (!base && !overwriteChosen()) {
        return false;
    }
    std::string text = draft.content;
    if (base && base->counter != openedCounter) {
        // The note changed since the draft's base (the writer's own saves are named on the
        // draft, so this is a change made elsewhere). Changes that do not overlap are joined
        // here, so the editor shows both and the next save carries both; overlapping ones are
        // the writer's to settle.
        const TextMerge merged = mergeTexts(base->version.text, draft.content, opened.text);
        if (merged.clean && !merged.failed) {
            text = merged.text;
        } else if (!overwriteChosen()) {
            return false;
        }
    }
    base = DraftBase{opened, openedCounter};
    m_context.state.update(
        [&](AppFields& fields) { fields.openDocument.setAutosaveControl(base->counter); });
    // The draft shows as unsaved changes to the service's version.
    m_saver->recoveredOnto(base->version);
    m_journal->adopt(draft.documentKey);
    toolkit.setText(Control::TitleEdit, utf8ToGbk(draft.title));
    toolkit.editorSetText(text);
    return true;
}

// ---- drafts set aside, opened again ----------------------------------------------------------

std::vector<std::string> EditingHandlers::setAsideFolders() const {
    std::vector<std::string> folders;
    if (m_draftsRoot.empty()) {
        return folders;
    }
    if (m_context.state.snapshot().signedIn && !m_account.empty()) {
        folders.push_back(m_draftsRoot + "/" + accountFolderName(m_account));
    }
    folders.push_back(m_draftsRoot + "/" + std::string(kFileDraftsFolder));
    return folders;
}

void EditingHandlers::openSetAsideNoteDraft(SetAsideDraft entry) {
    if (!entry.draft) {
        return;
    }
    m_context.toolkit.startThread([self = shared_from_this(), entry = std::move(entry)] {
        ServiceClient& service = self->m_context.service;
        const Draft& draft = *entry.draft;
        const std::optional<std::string> content = service.getNoteContent(draft.documentKey);
        const auto state =
            content ? service.findNote(draft.notebookId, draft.documentKey) : std::nullopt;
        std::optional<Recovery> recovery;
        if (content && state) {
            recovery =
                Recovery{entry.newestName, draft, NoteVersion{gbkToUtf8(*content), state->title},
                         std::to_string(state->autosaveControl)};
        }
        self->m_context.toolkit.postToUiThread([self, entry, recovery] {
            // Another account signed in meanwhile: the note is not the open account's.
            const auto folders = self->setAsideFolders();
            if (std::find(folders.begin(), folders.end(), entry.folder) == folders.end()) {
                return;
            }
            if (!recovery) {
                showStatus(self->m_context, local_file_texts::kSetAsideNoteUnreadable);
                return;
            }
            // A draft an earlier run left in the note's place would be adopted with this one and
            // written over: it joins the list instead.
            self->m_journal->setAsideEarlier(recovery->draft.documentKey, "earlier");
            if (self->openRecovered(*recovery)) {
                self->forgetSetAside(entry);
            }
        });
    });
}

bool EditingHandlers::takeDraft(const Draft& draft, const NoteVersion& opened) {
    return takeEarlierDraft(draft, opened, {});
}

void EditingHandlers::forgetSetAside(SetAsideDraft entry) {
    // The editor's text as it stands, journaled now rather than at the editor's next update.
    titleEdited();
    const NoteVersion taken = currentVersion();
    const bool unsaved = m_saver->hasUnsavedChanges(taken);
    const std::string key = m_context.state.openDocumentKey();
    m_context.toolkit.startThread([self = shared_from_this(), entry = std::move(entry), taken,
                                   unsaved, key] {
        self->m_journal->flush();
        if (unsaved) {
            const auto inPlace = DraftFolder(entry.folder).find(key);
            const bool held = inPlace && inPlace->draft && inPlace->draft->content == taken.text &&
                              inPlace->draft->title == gbkToUtf8(taken.title);
            if (!held) {
                return;  // the journal could not write it: the set-aside copy stays
            }
        }
        removeSetAsideDraft(entry);
    });
}

std::shared_ptr<EditingHandlers> installEditingHandlers(AppContext& context,
                                                        MainWindowEvents& events,
                                                        std::string draftsFolder,
                                                        DraftJournal::Timing timing) {
    auto handlers = EditingHandlers::create(context, std::move(draftsFolder), timing);
    events.editorUpdated = [handlers] { handlers->editorUpdated(); };
    events.titleEdited = [handlers] { handlers->titleEdited(); };
    events.editorCharInput = [handlers](int code) { return handlers->characterInput(code); };
    events.saveClicked = [handlers] { handlers->saveClicked(); };
    events.undoClicked = [handlers] { handlers->undoClicked(); };
    events.redoClicked = [handlers] { handlers->redoClicked(); };
    events.imageClicked = [handlers] { handlers->imageClicked(); };
    events.downloadClicked = [handlers] { handlers->downloadClicked(); };
    events.quitConfirmed = [handlers, previous = events.quitConfirmed] {
        return (!previous || previous()) && handlers->saveBeforeQuitting();
    };
    return handlers;
}

}  // namespace nivra
