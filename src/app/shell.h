#pragma once

// The shell's own handlers of MainWindow: creation (grid headings, the two pages), layout on
// resize, the close confirmation, the sign-in gating of the tab pages, and the two help
// buttons with the About window's announcement.

#include <functional>
#include <optional>
#include <string>

namespace nivra {

struct AppContext;
struct MainWindowEvents;
class AppState;
class Toolkit;

// Fills created, sizeChanged, mayClose, pageAboutToChange, syntaxClicked, helpClicked and
// aboutCreated, and makes the preview's view when the editor page is first shown (pageChanged,
// after any handler already set). The context must outlive the events.
void installAppHandlers(AppContext& context, MainWindowEvents& events);

// Created handler of MainWindow: headings, hidden columns, startupHomePending, the navigation
// page with its first calls, then a wait of 2000 ms. The preview's view is not made here (see
// PreviewPage).
void onMainWindowCreated(AppContext& context);

// Close confirmation: "是否退出Nivra？" with Yes/No; true only after Yes, and only when
// quitConfirmed (if set) agrees.
bool confirmClose(Toolkit& toolkit, const std::function<bool()>& quitConfirmed);

// Page-about-to-change handler: the first attempt to leave the sign-in page while nobody is
// signed in is refused and replaced, 1.5 s later, by a switch to page 1 from a worker thread.
// While a file is open the editor page is allowed without signing in; asking for the documents
// page from there while signed out goes the way of leaving the sign-in page.
std::optional<bool> onPageAboutToChange(Toolkit& toolkit, AppState& state, int index);

// The worker of the gating: disables the tab control, waits 1500 ms, selects page 1.
void delayedPageSwitch(Toolkit& toolkit);

}  // namespace nivra
