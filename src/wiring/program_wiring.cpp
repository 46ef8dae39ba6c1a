#include "wiring/program_wiring.h"

#include <functional>
#include <utility>

#include "app/app_context.h"
#include "app/appearance.h"
#include "app/main_window_events.h"
#include "app/page_bridge.h"
#include "app/shell.h"
#include "app/toolkit.h"
#include "app/window_state.h"
#include "backup/backup_command.h"
#include "documents/document_commands.h"
#include "documents/document_lists.h"
#include "documents/note_search_box.h"
#include "editing/editing_handlers.h"
#include "editing/export_html.h"
#include "editing/export_menu.h"
#include "editing/export_pdf.h"
#include "editing/html_paste.h"
#include "editing/local_file_handlers.h"
#include "editing/picture_paste.h"
#include "session/session_handlers.h"
#include "session/signed_out_marker.h"

namespace nivra {

ProgramHandlers wireProgramHandlers(AppContext& context, MainWindowEvents& events,
                                    const ProgramPlaces& places, const ProgramOptions& options) {
    installAppHandlers(context, events);
    std::shared_ptr<DocumentLists> lists = installDocumentHandlers(context, events);
    std::shared_ptr<EditingHandlers> editing =
        installEditingHandlers(context, events, places.draftsFolder, options.journalTiming);
    installBackupHandlers(context, events);
    // Opening another note first saves the open one's unsaved changes.
    lists->setBeforeOpeningNote([editing] { return editing->saveBeforeSwitching(); });
    // Files on disk are documents too, saved through the same saver.
    std::shared_ptr<LocalFileHandlers> localFiles =
        installLocalFileHandlers(context, events, editing, places.recentFilesFile);
    // Pictures pasted or dropped take the picture button's way; a dropped text file opens as
    // Ctrl+O opens it.
    installPicturePaste(
        context, events, places.pastedPictures,
        [weak = std::weak_ptr<LocalFileHandlers>(localFiles)](const std::string& path) {
            if (auto files = weak.lock()) {
                files->open(path);
            }
        });
    installHtmlPaste(context, events);
    installPdfExport(context, events);
    installHtmlExport(context, events);
    installExportMenu(context, events);
    // Drafts of files on disk belong to no account: offered at the start, signed in or not.
    events.created = [previous = events.created, &toolkit = context.toolkit, localFiles] {
        if (previous) {
            previous();
        }
        toolkit.postToUiThread([localFiles] { localFiles->recoverDrafts(); });
    };
    if (!options.startupFile.empty()) {
        // Opened once the window's creation is over: it lets events run while the bar's page
        // loads, and the file belongs after the window's own start. The preview's view is made
        // by the first text shown in it.
        events.created = [previous = events.created, &toolkit = context.toolkit, localFiles,
                          startupFile = options.startupFile] {
            if (previous) {
                previous();
            }
            toolkit.postToUiThread([localFiles, startupFile] { localFiles->open(startupFile); });
        };
    }
    // What the client reads and the service confirms is kept in the account's local store; a
    // problem with it is told in the status line (from any thread, so through the UI thread).
    auto store = std::make_shared<AccountStore>(
        context.service, places.accountStores, [&context](std::string_view text) {
            context.toolkit.postToUiThread(
                [&context, shown = std::string(text)] { showLastingStatus(context, shown); });
        });
    // The search box of page 1 asks the store of whoever is signed in; it learns when that
    // store comes and goes.
    std::shared_ptr<NoteSearchBox> search = installNoteSearch(
        context, events, lists, storeSearcher([store] { return store->current(); }));
    events.created = [previous = events.created, search] {
        if (previous) {
            previous();
        }
        search->storeChanged();
    };
    // A confirmed sign-in loads the notebook list; a sign-out saves the open note first and
    // then clears the account from the window.
    std::shared_ptr<SessionHandlers> session = installSessionHandlers(
        context, events, [lists] { lists->startNotebookLoader(); }, options.serviceAddress,
        {.saveOpenNote = [editing] { return editing->saveBeforeSigningOut(); },
         .forgetAccount =
             [lists, editing, store, search](bool saved) {
                 store->signedOut();
                 search->storeChanged();
                 lists->forgetAccount();
                 editing->forgetAccount(/*keepText=*/!saved);
             }});
    // Each sign-in journals into that account's drafts and offers the ones left unsaved.
    session->setAfterSignIn(
        [editing, store, search, &toolkit = context.toolkit](const SignedInUser& account) {
            // Opening checks the whole file: off the UI thread.
            toolkit.startThread([store, search, account, &toolkit] {
                store->signedIn(account);
                toolkit.postToUiThread([search] { search->storeChanged(); });
            });
            editing->recoverDrafts(account.id, account.nickname);
        });
    // A sign-out is remembered on disk at once, and the next start (before the sign-in view
    // opens its profile) forgets the session even if the engine had not yet.
    SignedOutMarker marker(places.signInProfile);
    marker.clearProfileIfSignedOut();
    session->setSignedOutMarker(std::move(marker));
    // A save that finds the session ended brings the sign-in page back.
    editing->setOnSessionEnded([session] { session->sessionEnded(); });
    // The writer's theme, fonts and zoom, painted before the window is made; installed last, so
    // the navigation bar's view exists when its part of `created` runs.
    std::shared_ptr<Appearance> appearance = installAppearanceHandlers(
        context.toolkit, context.preview, &context.navView, events, places.settingsFile);
    // The window opens where it last closed, with the split it had.
    installWindowStateHandlers(context.toolkit, appearance, events);
    return {std::move(lists),      std::move(editing), std::move(localFiles), std::move(session),
            std::move(appearance), std::move(store),   std::move(search)};
}

void ProgramHandlers::disconnect(MainWindowEvents& events) {
    if (editing) {
        editing->setOnSessionEnded({});
    }
    if (lists) {
        lists->setBeforeOpeningNote({});
    }
    if (session) {
        session->setAfterSignIn({});
    }
    events = MainWindowEvents{};
}

}  // namespace nivra
