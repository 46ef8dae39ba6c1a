#include "editing/note_saver.h"

#include <charconv>

#include "app/app_context.h"
#include "app/app_state.h"
#include "app/page_bridge.h"
#include "app/toolkit.h"
#include "editing/editing_texts.h"
#include "merge/text_merge.h"
#include "service_client/service_client.h"
#include "text/conversions.h"
#include "text/text_tools.h"

namespace nivra {

std::string saveContent(std::string_view editorTextUtf8) {
    // The searches step over double-byte characters, whose second byte may be a backslash.
    return replaceMany(utf8ToGbk(editorTextUtf8),
                       {{"\\", "\\\\"}, {"\r\n", "\\n"}, {"\n", "\\n"}, {"\t", "\\t"}});
}

std::shared_ptr<NoteSaver> NoteSaver::create(AppContext& context) {
    return std::shared_ptr<NoteSaver>(new NoteSaver(context));
}

bool NoteSaver::requestSave(bool announceSuccess) {
    const AppFields fields = m_context.state.snapshot();
    std::string documentKey = fields.openDocument.key();
    if (documentKey.empty()) {
        return false;
    }
    const bool toService = !fields.openDocument.isFile();
    bool start = false;
    {
        std::lock_guard lock(m_mutex);
        if (m_closed) {
            return false;
        }
        if (m_waiting && m_waiting->documentKey == documentKey) {
            m_waiting->announceSuccess = m_waiting->announceSuccess || announceSuccess;
        } else {
            m_waiting = Request{std::move(documentKey), announceSuccess, toService};
        }
        start = !m_running && !waitingIsHeld();
        m_running = m_running || start;
    }
    if (start) {
        m_context.toolkit.startThread([self = shared_from_this()] { self->runSaves(); });
    }
    return true;
}

bool NoteSaver::held() const {
    std::lock_guard lock(m_mutex);
    return m_held;
}

bool NoteSaver::resumeHeldSaves() {
    bool start = false;
    bool waiting = false;
    {
        std::lock_guard lock(m_mutex);
        m_held = false;
        waiting = m_waiting && !m_closed;
        start = waiting && !m_running;
        m_running = m_running || start;
    }
    if (start) {
        m_context.toolkit.startThread([self = shared_from_this()] { self->runSaves(); });
    }
    return waiting;
}

void NoteSaver::dropHeldSaves() {
    std::lock_guard lock(m_mutex);
    if (waitingIsHeld()) {
        m_waiting.reset();
    }
    m_held = false;
}

bool NoteSaver::busy() const {
    std::lock_guard lock(m_mutex);
    return m_running;
}

bool NoteSaver::waitUntilIdle(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (busy()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        // The running save reads the editor through the UI thread, so the wait lets events run
        // (a nested event loop). Re-entry is safe: the saver's state is guarded by its mutex and
        // read again on each turn, and a save asked for during the wait joins the queue this
        // loop waits for. What each caller does after the wait is its own to check (see them).
        m_context.toolkit.delayProcessingEvents(20);
    }
    return true;
}

namespace {

std::optional<long long> counterOf(const std::string& counter) {
    long long number = 0;
    if (!counter.empty() &&
        std::from_chars(counter.data(), counter.data() + counter.size(), number).ec ==
            std::errc()) {
        return number;
    }
    return std::nullopt;
}

}  // namespace

void NoteSaver::noteVersion(const NoteVersion& current) {
    std::string documentKey = m_context.state.openDocumentKey();
    const std::optional<long long> counter = counterOf(m_context.state.openNoteAutosaveControl());
    std::lock_guard lock(m_mutex);
    if (documentKey != m_knownDocumentKey) {
        m_knownDocumentKey = std::move(documentKey);
        m_saved = current;
        m_savedCounter = counter;
        m_lastAccepted = true;
    }
}

void NoteSaver::recoveredOnto(const NoteVersion& base) {
    std::string documentKey = m_context.state.openDocumentKey();
    const std::optional<long long> counter = counterOf(m_context.state.openNoteAutosaveControl());
    std::lock_guard lock(m_mutex);
    m_knownDocumentKey = std::move(documentKey);
    m_saved = base;
    m_savedCounter = counter;
    m_lastAccepted = true;
}

NoteVersion NoteSaver::savedVersion() const {
    std::lock_guard lock(m_mutex);
    return m_saved;
}

std::optional<long long> NoteSaver::savedCounter() const {
    std::lock_guard lock(m_mutex);
    return m_savedCounter;
}

void NoteSaver::documentReloaded(const NoteVersion& current) {
    std::string key = m_context.state.openDocumentKey();
    std::lock_guard lock(m_mutex);
    m_knownDocumentKey = std::move(key);
    m_saved = current;
    m_savedCounter.reset();
    m_lastAccepted = true;
}

bool NoteSaver::hasUnsavedChanges(const NoteVersion& current) const {
    const std::string documentKey = m_context.state.openDocumentKey();
    std::lock_guard lock(m_mutex);
    // A note whose text the editor has not reported yet was opened a moment ago: unchanged.
    return !documentKey.empty() && documentKey == m_knownDocumentKey && current != m_saved;
}

bool NoteSaver::lastSaveAccepted() const {
    std::lock_guard lock(m_mutex);
    return m_lastAccepted;
}

void NoteSaver::close() {
    std::lock_guard lock(m_mutex);
    m_closed = true;
    m_waiting.reset();
}

void NoteSaver::runSaves() {
    for (;;) {
        Request request;
        {
            std::lock_guard lock(m_mutex);
            if (waitingIsHeld()) {
                m_running = false;  // the waiting save stays for resumeHeldSaves
                return;
            }
            if (!m_waiting || m_closed) {
                m_waiting.reset();
                m_running = false;
                return;
            }
            request = std::move(*m_waiting);
            m_waiting.reset();
        }
        save(request);
    }
}

void NoteSaver::save(const Request& request) {
    Toolkit& toolkit = m_context.toolkit;
    // The texts are read on the UI thread through the toolkit; a note switched or closed in the
    // meantime shows in the open note's id, read before and after them.
    if (m_context.state.openDocumentKey() != request.documentKey) {
        return;
    }
    const NoteVersion sent{toolkit.editorGetText(), toolkit.text(Control::TitleEdit)};
    const AppFields fields = m_context.state.snapshot();
    {
        std::lock_guard lock(m_mutex);
        if (m_closed) {
            return;
        }
    }
    if (fields.openDocument.key() != request.documentKey) {
        return;
    }
    std::string fileFailure;
    Sent outcome;
    if (fields.openDocument.isFile()) {
        // A file document: written by the file writer; no counter, no stale merge.
        fileFailure = m_fileWriter ? m_fileWriter(fields.openDocument.filePath(), sent)
                                   : std::string(editing_texts::kSaveFailed);
        outcome = {fileFailure.empty(), false, sent, 0};
    } else {
        outcome = sendResolvingStale(fields, sent);
    }
    {
        std::lock_guard lock(m_mutex);
        // Set before this worker takes the next save, so that one waits for the next sign-in.
        m_held = m_held || outcome.sessionEnded;
        if (m_knownDocumentKey == request.documentKey) {
            m_lastAccepted = outcome.accepted;
            if (outcome.accepted) {
                m_saved = outcome.version;
                m_savedCounter = outcome.counter;
            }
        }
    }
    if (outcome.accepted) {
        if (m_accepted) {
            m_accepted(request.documentKey,
                       AcceptedSave{outcome.version, outcome.counter, outcome.version == sent});
        }
        if (outcome.version != sent) {
            showAccepted(request.documentKey, sent, outcome.version);
        }
        releaseLastingStatus(m_context);
        if (request.announceSuccess) {
            show(editing_texts::kSaved, false);
        }
        return;
    }
    if (outcome.sessionEnded && m_sessionEnded) {
        m_sessionEnded();
        return;
    }
    show(fileFailure.empty() ? editing_texts::kSaveFailed : std::string_view(fileFailure), true);
}

NoteSaver::Sent NoteSaver::sendResolvingStale(const AppFields& fields, const NoteVersion& ours) {
    ServiceClient& service = m_context.service;
    const OpenDocument& note = fields.openDocument;
    // A save outlasting its session (a sign-out, or another writer signing in, while it waits
    // for an answer) must not go on with the next session's cookies.
    const std::uint64_t session = service.sessionNumber();
    NoteVersion base;
    std::optional<long long> counter;
    {
        std::lock_guard lock(m_mutex);
        base = m_saved;
        counter = m_savedCounter;
    }
    NoteVersion sending = ours;
    for (int attempt = 1;; ++attempt) {
        if (!counter) {
            // Unknown: the service's own counter is taken as the base.
            const auto found = service.findNote(note.notebookId(), note.noteId());
            counter = found ? found->autosaveControl : 0;
        }
        const long long claim = *counter + 1;
        if (m_sending && sending == ours) {
            m_sending(note.noteId(), sending, claim);
        }
        const int status = service.saveNoteAt(note.noteId(), saveContent(sending.text),
                                              sending.title, claim, session);
        if (status >= 200 && status < 300) {
            return {true, false, sending, claim};
        }
        if (status == 401) {
            return {false, true, {}, 0};
        }
        if (status != 409 || attempt >= kMaxSaveAttempts) {
            return {};
        }
        // Stale: someone saved the note meanwhile. Join their version with ours.
        const std::optional<std::string> content = service.getNoteContent(note.noteId());
        const auto found =
            content ? service.findNote(note.notebookId(), note.noteId()) : std::nullopt;
        if (!content || !found) {
            return {};
        }
        const NoteVersion theirs{gbkToUtf8(*content), found->title};
        counter = found->autosaveControl;
        const TextMerge merged = mergeTexts(base.text, sending.text, theirs.text);
        if (merged.failed) {
            return {};
        }
        // A title changed on one side only keeps that change; changed on both, ours wins.
        const std::string title = sending.title != base.title ? sending.title : theirs.title;
        if (!merged.clean) {
            const int choice = askAboutConflict();
            if (choice == 0) {
                sending = {merged.text, title};
            } else if (choice == 1) {
                // ours as it stands
            } else if (choice == 2) {
                // The writer took their time to choose: still the same session?
                if (service.sessionNumber() != session || !keepServiceCopy(fields, theirs)) {
                    return {};
                }
            } else {
                return {};  // no choice: nothing is sent, the editor keeps the text
            }
        } else {
            sending = {merged.text, title};
        }
        base = theirs;
    }
}

int NoteSaver::askAboutConflict() {
    // This runs on the saving worker, which opens no dialog: the UI thread asks, and the worker
    // waits for the answer (the save stays busy meanwhile, so a switch or quit keeps waiting).
    // A program closing before the question was asked gives no choice: nothing is sent.
    Toolkit& toolkit = m_context.toolkit;
    int choice = -1;
    toolkit.runOnUiThread([&toolkit, &choice] {
        choice = toolkit.choose(
            editing_texts::kServerChanged,
            {std::string(editing_texts::kSaveWithMarkers), std::string(editing_texts::kOverwrite),
             std::string(editing_texts::kKeepServerCopy)});
    });
    return choice;
}

bool NoteSaver::keepServiceCopy(const AppFields& fields, const NoteVersion& theirs) {
    ServiceClient& service = m_context.service;
    const OpenDocument& note = fields.openDocument;
    const std::string title = theirs.title + std::string(editing_texts::kServerCopySuffix);
    const int created = service.createNote(title, note.notebookId());
    if (created < 200 || created >= 300) {
        return false;
    }
    // The new note is the newest of that title in the notebook.
    const std::vector<ListedNote> notes = service.listNotes(note.notebookId()).entries;
    const ListedNote* copy = newlyListed(notes, {note.noteId()}, title);
    if (copy == nullptr) {
        return false;
    }
    const int saved =
        service.saveNote(note.notebookId(), copy->id, saveContent(theirs.text), title);
    return saved >= 200 && saved < 300;
}

void NoteSaver::showAccepted(const std::string& documentKey, const NoteVersion& sent,
                             const NoteVersion& accepted) {
    // The editor shows what the service now holds, with whatever was typed since the save
    // read the editor joined in (when that joins cleanly; else the editor stays as it is and
    // its text shows as unsaved).
    m_context.toolkit.postToUiThread([self = shared_from_this(), documentKey, sent, accepted] {
        Toolkit& toolkit = self->m_context.toolkit;
        if (self->m_context.state.openDocumentKey() != documentKey) {
            return;
        }
        const NoteVersion now{toolkit.editorGetText(), toolkit.text(Control::TitleEdit)};
        if (now.title == sent.title && accepted.title != sent.title) {
            toolkit.setText(Control::TitleEdit, accepted.title);
        }
        if (now.text == sent.text) {
            toolkit.editorSetText(accepted.text);
            return;
        }
        const TextMerge joined = mergeTexts(sent.text, now.text, accepted.text);
        if (joined.clean) {
            toolkit.editorSetText(joined.text);
        }
    });
}

void NoteSaver::show(std::string_view status, bool lasting) {
    {
        std::lock_guard lock(m_mutex);
        if (m_closed) {
            return;
        }
    }
    if (lasting) {
        showLastingStatus(m_context, status);
    } else {
        showStatus(m_context, status);
    }
}

}  // namespace nivra
