#include "gui/program_handlers.h"

#include <functional>
#include <memory>

#include "app/app_context.h"
#include "app/main_window_events.h"
#include "app/shell.h"
#include "backup/backup_command.h"
#include "documents/document_commands.h"
#include "documents/document_lists.h"
#include "editing/editing_handlers.h"
#include "session/session_handlers.h"

namespace nivra {

void installProgramHandlers(AppContext& context, MainWindowEvents& events) {
    installAppHandlers(context, events);
    std::shared_ptr<DocumentLists> lists = installDocumentHandlers(context, events);
    std::shared_ptr<EditingHandlers> editing = installEditingHandlers(context, events);
    installBackupHandlers(context, events);
    // Opening another note first saves the open one's unsaved changes.
    lists->setBeforeOpeningNote([editing] { return editing->saveBeforeSwitching(); });
    // A confirmed sign-in loads the notebook list; a sign-out saves the open note first and
    // then clears the account from the window.
    installSessionHandlers(
        context, events, [lists] { lists->startNotebookLoader(); }, {},
        {.saveOpenNote = [editing] { return editing->saveBeforeSigningOut(); },
         .forgetAccount =
             [lists, editing](bool saved) {
                 lists->forgetAccount();
                 editing->forgetAccount(/*keepText=*/!saved);
             }});
}

}  // namespace nivra
