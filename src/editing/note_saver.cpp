#include "editing/note_saver.h"

#include "app/app_context.h"
#include "app/app_state.h"
#include "app/page_bridge.h"
#include "app/toolkit.h"
#include "editing/editing_texts.h"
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
    std::string noteId = m_context.state.openDocumentKey();
    if (noteId.empty()) {
        return false;
    }
    bool start = false;
    {
        std::lock_guard lock(m_mutex);
        if (m_closed) {
            return false;
        }
        if (m_waiting && m_waiting->noteId == noteId) {
            m_waiting->announceSuccess = m_waiting->announceSuccess || announceSuccess;
        } else {
            m_waiting = Request{std::move(noteId), announceSuccess};
        }
        start = !m_running;
        m_running = true;
    }
    if (start) {
        m_context.toolkit.startThread([self = shared_from_this()] { self->runSaves(); });
    }
    return true;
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
        // The running save reads the editor through the UI thread, so the wait lets events run.
        m_context.toolkit.delayProcessingEvents(20);
    }
    return true;
}

void NoteSaver::noteVersion(const NoteVersion& current) {
    std::string noteId = m_context.state.openDocumentKey();
    std::lock_guard lock(m_mutex);
    if (noteId != m_knownNoteId) {
        m_knownNoteId = std::move(noteId);
        m_saved = current;
        m_lastAccepted = true;
    }
}

void NoteSaver::documentReloaded(const NoteVersion& current) {
    std::string key = m_context.state.openDocumentKey();
    std::lock_guard lock(m_mutex);
    m_knownNoteId = std::move(key);
    m_saved = current;
    m_lastAccepted = true;
}

bool NoteSaver::hasUnsavedChanges(const NoteVersion& current) const {
    const std::string noteId = m_context.state.openDocumentKey();
    std::lock_guard lock(m_mutex);
    // A note whose text the editor has not reported yet was opened a moment ago: unchanged.
    return !noteId.empty() && noteId == m_knownNoteId && current != m_saved;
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
    if (m_context.state.openDocumentKey() != request.noteId) {
        return;
    }
    NoteVersion sent{toolkit.editorGetText(), toolkit.text(Control::TitleEdit)};
    const AppFields fields = m_context.state.snapshot();
    {
        std::lock_guard lock(m_mutex);
        if (m_closed) {
            return;
        }
    }
    if (openDocumentKey(fields) != request.noteId) {
        return;
    }
    std::string fileFailure;
    bool accepted = false;
    if (!fields.openFilePath.empty()) {
        fileFailure = m_fileWriter ? m_fileWriter(fields.openFilePath, sent)
                                   : std::string(editing_texts::kSaveFailed);
        accepted = fileFailure.empty();
    } else {
        const int status = m_context.service.saveNote(fields.openNoteNotebookId, fields.openNoteId,
                                                      saveContent(sent.text), sent.title);
        accepted = status >= 200 && status < 300;
    }
    {
        std::lock_guard lock(m_mutex);
        if (m_knownNoteId == request.noteId) {
            m_lastAccepted = accepted;
            if (accepted) {
                m_saved = sent;
            }
        }
    }
    if (accepted && m_accepted) {
        m_accepted(request.noteId, sent);
    }
    if (!accepted) {
        show(fileFailure.empty() ? editing_texts::kSaveFailed : fileFailure, true);
    } else {
        releaseLastingStatus(m_context);
        if (request.announceSuccess) {
            show(editing_texts::kSaved, false);
        }
    }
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
