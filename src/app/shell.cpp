#include "app/shell.h"

#include "app/about.h"
#include "app/app_context.h"
#include "app/app_state.h"
#include "app/app_texts.h"
#include "app/layout.h"
#include "app/main_window_events.h"
#include "app/page_bridge.h"
#include "app/preview_page.h"
#include "app/toolkit.h"
#include "browser/browser_view.h"
#include "service_client/addresses.h"

namespace nivra {

namespace {

constexpr int kSignInSwitchDelay = 1500;  // ms between the refused and the real page switch

}  // namespace

void onMainWindowCreated(AppContext& context) {
    Toolkit& toolkit = context.toolkit;
    toolkit.gridSetCell(Grid::Notebooks, 0, 0, app_texts::kNotebookHeading);
    toolkit.gridSetCell(Grid::Notebooks, 1, 0, app_texts::kAllNotebooksEntry);
    toolkit.gridSetColumnWidth(Grid::Notebooks, 1, 0);
    toolkit.gridSetCell(Grid::Notes, 0, 0, app_texts::kNoteListHeading);
    toolkit.gridSetColumnWidth(Grid::Notes, 1, 0);
    toolkit.gridSetColumnWidth(Grid::Notes, 2, 0);
    // Set before anything can dispatch events: the sign-in view is already loading and its
    // navigations may arrive during the waits below.
    context.state.setStartupHomePending(true);

    context.navView.createInWindow(toolkit.controlHandle(Control::NavFrame), true);
    context.navView.loadFile(pagePath(toolkit, "nav.html"));
    // The view holds scripts run during a load until the page has loaded, so the bar shows
    // its look and "nobody signed in" as soon as it is drawn, not a fixed wait later.
    context.navView.runScript("setBk()");
    context.navView.runScript(scriptCall("setName", app_texts::kNobodySignedIn));
    // Nothing waits here for the pages: the engine views hold scripts until their page has
    // loaded. The preview's view is made later, when the editor page is first shown or a text
    // is first shown in it.
}

bool confirmClose(Toolkit& toolkit, const std::function<bool()>& quitConfirmed) {
    // The question and the saves after it let events run: a second close request meanwhile is
    // ignored instead of asking again inside the first one. UI thread only, like every event.
    static bool handling = false;
    if (handling) {
        return false;
    }
    handling = true;
    struct Done {
        ~Done() { handling = false; }
    } done;
    if (toolkit.messageBox(app_texts::kQuitQuestion) != MessageBoxAnswer::Yes) {
        return false;
    }
    return !quitConfirmed || quitConfirmed();
}

std::optional<bool> onPageAboutToChange(Toolkit& toolkit, AppState& state, int index) {
    const AppFields shown = state.snapshot();
    // A file needs no sign-in: its editor page may be shown while signed out. The documents
    // page stays gated, also when it is asked for from the editor page.
    if (index == kEditorPage && shown.openDocument.isFile()) {
        return std::nullopt;
    }
    const bool leavingFileForDocuments =
        !shown.signedIn && index == kDocumentsPage && shown.openDocument.isFile();
    if (toolkit.currentPage() != kSignInPage && !leavingFileForDocuments) {
        return std::nullopt;
    }
    const bool claimed = state.update([](AppFields& fields) {
        if (fields.signedIn) {
            return false;
        }
        fields.signedIn = true;
        return true;
    });
    if (!claimed) {
        return std::nullopt;
    }
    toolkit.startThread([&toolkit] { delayedPageSwitch(toolkit); });
    return false;
}

void delayedPageSwitch(Toolkit& toolkit) {
    toolkit.setDisabled(Control::Tabs, true);
    toolkit.delayProcessingEvents(kSignInSwitchDelay);
    toolkit.setCurrentPage(kDocumentsPage);
}

void installAppHandlers(AppContext& context, MainWindowEvents& events) {
    events.created = [&context] { onMainWindowCreated(context); };
    events.sizeChanged = [&context] { applyLayout(context.toolkit); };
    events.pageChanged = [&context, previous = events.pageChanged] {
        if (previous) {
            previous();
        }
        if (context.toolkit.currentPage() == kEditorPage) {
            context.preview.make();
        }
    };
    events.mayClose = [&context, &events] {
        return confirmClose(context.toolkit, events.quitConfirmed);
    };
    events.pageAboutToChange = [&context](int index) {
        return onPageAboutToChange(context.toolkit, context.state, index);
    };
    events.syntaxClicked = [&context] { context.toolkit.loadWindow(Window::Syntax); };
    events.helpClicked = [&context] { context.toolkit.loadWindow(Window::About); };
    events.aboutCreated = [&context] {
        startAnnouncementRequest(context.toolkit, announcementUrl());
    };
}

}  // namespace nivra
