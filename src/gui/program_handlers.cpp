#include "gui/program_handlers.h"

#include <functional>
#include <memory>

#include <QFile>

#include "app/app_context.h"
#include "app/main_window_events.h"
#include "app/shell.h"
#include "app/toolkit.h"
#include "backup/backup_command.h"
#include "documents/document_commands.h"
#include "documents/document_lists.h"
#include "drafts/draft_folder.h"
#include "editing/editing_handlers.h"
#include "editing/local_file_handlers.h"
#include "gui/sign_in_profile.h"
#include "local_files/recent_files.h"
#include "session/session_handlers.h"

namespace nivra {

void installProgramHandlers(AppContext& context, MainWindowEvents& events,
                            const std::string& startupFile) {
    installAppHandlers(context, events);
    std::shared_ptr<DocumentLists> lists = installDocumentHandlers(context, events);
    std::shared_ptr<EditingHandlers> editing =
        installEditingHandlers(context, events, draftsRoot());
    installBackupHandlers(context, events);
    // Opening another note first saves the open one's unsaved changes.
    lists->setBeforeOpeningNote([editing] { return editing->saveBeforeSwitching(); });
    // Files on disk are documents too, saved through the same saver.
    std::shared_ptr<LocalFileHandlers> localFiles =
        installLocalFileHandlers(context, events, editing, recentFilesPath());
    // Drafts of files on disk belong to no account: offered at the start, signed in or not.
    events.created = [previous = events.created, &toolkit = context.toolkit, localFiles] {
        if (previous) {
            previous();
        }
        toolkit.postToUiThread([localFiles] { localFiles->recoverDrafts(); });
    };
    if (!startupFile.empty()) {
        // Opened once the window's creation is over: it lets events run while the bar's page
        // loads, and the file belongs after the window's own start. The preview's view is made
        // by the first text shown in it.
        events.created = [previous = events.created, &toolkit = context.toolkit, localFiles,
                          startupFile] {
            if (previous) {
                previous();
            }
            toolkit.postToUiThread([localFiles, startupFile] { localFiles->open(startupFile); });
        };
    }
    // A confirmed sign-in loads the notebook list; a sign-out saves the open note first and
    // then clears the account from the window.
    std::shared_ptr<SessionHandlers> session = installSessionHandlers(
        context, events, [lists] { lists->startNotebookLoader(); }, {},
        {.saveOpenNote = [editing] { return editing->saveBeforeSigningOut(); },
         .forgetAccount =
             [lists, editing](bool saved) {
                 lists->forgetAccount();
                 editing->forgetAccount(/*keepText=*/!saved);
             }});
    // Each sign-in journals into that account's drafts and offers the ones left unsaved.
    session->setAfterSignIn([editing](const SignedInUser& account) {
        editing->recoverDrafts(account.id, account.nickname);
    });
    // A sign-out is remembered on disk at once, and the next start (before the sign-in view
    // opens its profile) forgets the session even if the engine had not yet.
    SignedOutMarker marker(QFile::encodeName(signInProfileFolder()).toStdString());
    marker.clearProfileIfSignedOut();
    session->setSignedOutMarker(std::move(marker));
    // A save that finds the session ended brings the sign-in page back.
    editing->setOnSessionEnded([session] { session->sessionEnded(); });
}

}  // namespace nivra
