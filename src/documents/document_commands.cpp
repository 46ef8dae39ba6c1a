/*
 * Runs the create and delete commands for notebooks and notes: a dialog first, then one service
 * request on a worker, then a reload of the affected grid. The target id is read before the dialog
 * opens and travels with the worker by value, so a later click cannot redirect a command under
 * way. Each worker holds a shared pointer to the command object, which keeps it and the shared
 * DocumentLists alive until the answer is handled. Notebook reloads are called straight from the
 * worker, while note reloads are posted to the UI thread, because choosing and painting rows
 * belongs there.
 */
#include "documents/document_commands.h"

#include <string>

#include "app/app_context.h"
#include "app/app_state.h"
#include "app/main_window_events.h"
#include "app/page_bridge.h"
#include "app/toolkit.h"
#include "documents/document_lists.h"
#include "documents/program_texts.h"
#include "service_client/service_client.h"

namespace nivra {

std::shared_ptr<DocumentCommands> DocumentCommands::create(AppContext& context,
                                                           std::shared_ptr<DocumentLists> lists) {
    // Uses new because the constructor is private and std::make_shared could not reach it. The
    // object must be owned by a shared_ptr, or shared_from_this in the commands throws
    // std::bad_weak_ptr.
    return std::shared_ptr<DocumentCommands>(new DocumentCommands(context, std::move(lists)));
}

void DocumentCommands::newNotebook() {
    Toolkit& toolkit = m_context.toolkit;
    const auto name = toolkit.inputBox(texts::kNewNotebookPrompt, texts::kNewNotebookTitle,
                                       texts::kNewItemName, Window::Main);
    if (!name) {
        return;
    }
    toolkit.startThread([self = shared_from_this(), name = *name] {
        AppContext& context = self->m_context;
        BusyCursor busy(context.toolkit);
        const int status = context.service.createNotebook(name);
        // Runs after a failure too, so the grid shows what the service lists now. The call waits
        // for the service on this worker and posts only the writing of the grid.
        self->m_lists->loadNotebooks();
        showStatus(context,
                   succeeded(status) ? texts::kNotebookCreated : texts::kNotebookCreateFailed);
    });
}

void DocumentCommands::deleteNotebook() {
    Toolkit& toolkit = m_context.toolkit;
    std::string notebookId = m_context.state.currentNotebookId();
    // Empty when the last chosen or right-clicked row carried no id; the question is then not
    // asked at all.
    if (notebookId.empty()) {
        showStatus(m_context, texts::kDeleteFailed);
        return;
    }
    if (toolkit.messageBox(texts::kConfirmDeleteNotebook) != MessageBoxAnswer::Yes) {
        return;
    }
    toolkit.startThread([self = shared_from_this(), notebookId = std::move(notebookId)] {
        AppContext& context = self->m_context;
        BusyCursor busy(context.toolkit);
        const int status = context.service.deleteNotebook(notebookId);
        if (succeeded(status)) {
            // Its notes went with it, the open note among them perhaps.
            context.state.update([&](AppFields& fields) {
                // Checked inside the update, against the document open at that moment: the user
                // may have opened another note since confirming.
                if (fields.openDocument.isNote() &&
                    fields.openDocument.notebookId() == notebookId) {
                    fields.openDocument = {};
                }
            });
            // Must come before loadNotebooks below: it drops the selected and hovered row numbers,
            // which would point at other notebooks once the rows have moved up.
            self->m_lists->notebookDeleted(notebookId);
        }
        showStatus(context, succeeded(status) ? texts::kDeleted : texts::kDeleteFailed);
        self->m_lists->loadNotebooks();
    });
}

void DocumentCommands::newNote() {
    Toolkit& toolkit = m_context.toolkit;
    // The notebook whose notes are on screen, not the last one right-clicked.
    std::string notebookId = m_lists->shownNotebookId();
    // Also empty while the notes of all notebooks are shown, since no single notebook could then
    // receive the new note.
    if (notebookId.empty()) {
        showStatus(m_context, texts::kNoteCreateFailed);
        return;
    }
    const auto name = toolkit.inputBox(texts::kNewNotePrompt, texts::kNewNoteTitle,
                                       texts::kNewItemName, Window::Main);
    if (!name) {
        return;
    }
    toolkit.startThread(
        [self = shared_from_this(), name = *name, notebookId = std::move(notebookId)] {
            AppContext& context = self->m_context;
            int status = 0;
            std::string newNoteId;
            {
                // The inner block ends the busy cursor before the result is posted, so it does not
                // cover the reload, which has its own.
                BusyCursor busy(context.toolkit);
                status = context.service.createNote(name, notebookId, &newNoteId);
            }
            context.toolkit.postToUiThread([self, status, name, newNoteId] {
                // A 2xx answer may still leave newNoteId empty; the name goes along so that the
                // note can then be found by its title.
                if (succeeded(status)) {
                    self->m_lists->reloadNotesAndOpen(newNoteId, name);
                } else {
                    self->m_lists->reloadNotes();
                }
                showStatus(self->m_context,
                           succeeded(status) ? texts::kNoteCreated : texts::kNoteCreateFailed);
            });
        });
}

void DocumentCommands::deleteListedNote() {
    deleteNote(m_context.state.currentNoteId());
}

void DocumentCommands::deleteOpenNote() {
    deleteNote(m_context.state.openNoteId());
}

// Shared by both delete commands, which differ only in where the id comes from.
void DocumentCommands::deleteNote(std::string noteId) {
    Toolkit& toolkit = m_context.toolkit;
    if (noteId.empty()) {
        showStatus(m_context, texts::kDeleteFailed);
        return;
    }
    if (toolkit.messageBox(texts::kConfirmDeleteNote) != MessageBoxAnswer::Yes) {
        return;
    }
    toolkit.startThread([self = shared_from_this(), noteId = std::move(noteId)] {
        AppContext& context = self->m_context;
        int status = 0;
        {
            BusyCursor busy(context.toolkit);
            status = context.service.deleteNote(noteId);
        }
        if (succeeded(status)) {
            // The editor keeps the deleted note's text for the user to copy, but nothing
            // saves it any more.
            context.state.update([&](AppFields& fields) {
                // noteId is not empty here, so an editor without a note cannot match by accident.
                if (fields.openDocument.noteId() == noteId) {
                    fields.openDocument = {};
                }
            });
        }
        // Posted after the state update, so the note no longer counts as open when the page
        // changes. Failure takes the same path and differs only in its status text.
        context.toolkit.postToUiThread([self, status] {
            AppContext& ui = self->m_context;
            showStatus(ui, succeeded(status) ? texts::kDeleted : texts::kDeleteFailed);
            ui.toolkit.setCurrentPage(kDocumentsPage);
            self->m_lists->reloadNotes();
        });
    });
}

std::shared_ptr<DocumentLists> installDocumentHandlers(AppContext& context,
                                                       MainWindowEvents& events) {
    auto lists = installDocumentLists(context, events);
    // The lists come first because the commands need them. Each handler copies the shared pointer,
    // so the events keep the commands alive after this function returns.
    auto commands = DocumentCommands::create(context, lists);
    events.newNotebookClicked = [commands] { commands->newNotebook(); };
    events.newNotebookChosen = [commands] { commands->newNotebook(); };
    events.deleteNotebookChosen = [commands] { commands->deleteNotebook(); };
    events.newNoteClicked = [commands] { commands->newNote(); };
    events.newNoteChosen = [commands] { commands->newNote(); };
    events.deleteNoteChosen = [commands] { commands->deleteListedNote(); };
    events.deleteClicked = [commands] { commands->deleteOpenNote(); };
    return lists;
}

}  // namespace nivra
