#include "gui/program_handlers.h"

#include <functional>
#include <memory>

#include "app/app_context.h"
#include "app/main_window_events.h"
#include "app/shell.h"

// Each module is wired in when the build has it (see CMakeLists.txt).
#if defined(NIVRA_HAVE_DOCUMENTS) && __has_include("documents/document_commands.h")
#define NIVRA_WIRE_DOCUMENTS
#include "documents/document_commands.h"
#include "documents/document_lists.h"
#endif
#if defined(NIVRA_HAVE_SESSION) && __has_include("session/session_handlers.h")
#define NIVRA_WIRE_SESSION
#include "session/session_handlers.h"
#endif
#if defined(NIVRA_HAVE_EDITING) && __has_include("editing/editing_handlers.h")
#define NIVRA_WIRE_EDITING
#include "editing/editing_handlers.h"
#endif

namespace nivra {

void installProgramHandlers(AppContext& context, MainWindowEvents& events) {
    installAppHandlers(context, events);

    // The session starts the notebook loader of the document lists after a sign-in.
    std::function<void()> startNotebookLoader = [] {};
#ifdef NIVRA_WIRE_DOCUMENTS
    std::shared_ptr<DocumentLists> lists = installDocumentHandlers(context, events);
    startNotebookLoader = [lists] { lists->startNotebookLoader(); };
#endif
#ifdef NIVRA_WIRE_EDITING
    std::shared_ptr<EditingHandlers> editing = installEditingHandlers(context, events);
#ifdef NIVRA_WIRE_DOCUMENTS
    // Opening another note first saves the open one's unsaved changes.
    lists->setBeforeOpeningNote([editing] { return editing->saveBeforeSwitching(); });
#endif
#endif
#ifdef NIVRA_WIRE_SESSION
    installSessionHandlers(context, events, startNotebookLoader);
#endif
    (void)startNotebookLoader;
}

}  // namespace nivra
