#pragma once

// What the program's logic needs from the windowing toolkit. Implemented with Qt in src/gui
// (QtToolkit) and by FakeToolkit in tests/fakes/toolkit.
//
// Texts: every text passed in or out is program text (GBK/GB18030 bytes), except the code
// editor's text, which is UTF-8 (the editor holds UTF-8 with line-feed line ends).
//
// Threads: events are delivered to the handlers of MainWindowEvents on the UI thread only.
// Every operation may also be called from a worker thread started with startThread: the
// implementation then runs it on the UI thread (and, when it gives a result or raises events,
// waits for it there). A worker never touches a widget itself. Once the program is closing
// (the event loop has ended), calls from workers do nothing and give the empty result.
//
// Handlers must tolerate re-entry: delayProcessingEvents on the UI thread and the modal dialogs
// dispatch other events while they wait. No worker opens a dialog: a worker that needs the
// writer's answer asks through runOnUiThread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/controls.h"
#include "app/export_options.h"
#include "app/look.h"
#include "app/search_view.h"
#include "settings/window_place.h"

namespace nivra {

// Separator of the paths the toolkit gives and takes (runDirectory, chosen files and folders).
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// A native window handle, as the browser view's host window layer takes it (0: no window). In
// the Qt program it is the address of the frame's QWidget; callers treat it as opaque.
using NativeHandle = std::uintptr_t;

// No first: a value-initialised answer never counts as consent.
enum class MessageBoxAnswer { No, Yes };

class Toolkit {
public:
    virtual ~Toolkit() = default;

    // --- Windows --------------------------------------------------------------------------
    // Creates and shows the window at once, non-modal, without owner. For MainWindow its
    // created handler runs as part of the call. SyntaxWindow and AboutWindow exist at most
    // once: loading one that is open raises it (and runs no created handler again).
    virtual void loadWindow(Window window) = 0;

    // --- Control properties ---------------------------------------------------------------
    virtual int geometry(Control control, Geometry property) = 0;
    // Negative and zero sizes are passed on as given; the implementation copes.
    virtual void setGeometry(Control control, Geometry property, int value) = 0;
    virtual bool disabled(Control control) = 0;
    virtual void setDisabled(Control control, bool disabled) = 0;
    // Text of an edit box (编辑框_title, 编辑框1 of either small window); writing replaces it.
    virtual std::string text(Control control) = 0;
    virtual void setText(Control control, std::string_view text) = 0;

    // Address of the sign-in web view; writing starts a navigation to it (its
    // before-navigation event follows as for any navigation).
    virtual std::string signInAddress() = 0;
    virtual void setSignInAddress(std::string_view address) = 0;
    // Cookie text ("a=1; b=2") of the page shown in the sign-in web view, HttpOnly cookies
    // included; "" when there is none. A credential: never log it.
    virtual std::string signInCookie() = 0;
    // Sign-out: the sign-in web view forgets every cookie, in memory and in its profile on disk,
    // so that the next start shows the sign-in form.
    virtual void forgetSignIn() = 0;

    // Current page of 高级选择夹, 0-based. Writing goes the way of a click: pageAboutToChange
    // runs first and may refuse, pageChanged runs after the change.
    virtual int currentPage() = 0;
    virtual void setCurrentPage(int page) = 0;

    // Host window of a browser view (外形框_nav, 外形框_视图) or owner of a dialog.
    virtual NativeHandle controlHandle(Control control) = 0;

    // --- Grids ----------------------------------------------------------------------------
    // Rows and columns count from 0; row 0 is the heading row, inside the grid. A cell outside
    // the grid's rows or columns is ignored: a caller that needs more rows grows the grid
    // first with gridSetRowCount.
    virtual void gridSetCell(Grid grid, int row, int column, std::string_view text) = 0;
    // "" for an empty cell or a cell outside the grid.
    virtual std::string gridGetText(Grid grid, int row, int column) = 0;
    // Every cell of the range gets the colour; the range is clipped to the grid; a negative
    // index or an empty range (last < first) changes nothing.
    virtual void gridSetBackground(Grid grid, int firstRow, int firstColumn, int lastRow,
                                   int lastColumn, Colour colour) = 0;
    // Width in pixels; 0 hides the column; a column outside the grid is ignored.
    virtual void gridSetColumnWidth(Grid grid, int column, int width) = 0;
    // Empties every cell, resets colours and column widths to the design values and the
    // number of rows to the design's 31 (the minimum).
    virtual void gridClear(Grid grid) = 0;
    virtual int gridRowCount(Grid grid) = 0;
    // Grows or shrinks the grid to `rows` rows (never below the design's 31); new rows are
    // empty and white, 30 pixels high.
    virtual void gridSetRowCount(Grid grid, int rows) = 0;
    // How far the grid is scrolled down, in pixels: a pointer at y (relative to the grid) is
    // over the content at y + gridScrollOffset.
    virtual int gridScrollOffset(Grid grid) = 0;

    // --- Code editor 代码编辑框 (UTF-8) ------------------------------------------------------
    virtual std::string editorGetText() = 0;
    // Replaces the whole text; raises the update event.
    virtual void editorSetText(std::string_view utf8) = 0;
    // Inserts at the caret, a selection is not replaced; the caret ends after the text with
    // nothing selected (so that the next keystroke never replaces it); raises the update event.
    virtual void editorInsertAtCaret(std::string_view utf8) = 0;
    // Replaces `length` bytes at byte offset `start` (clipped to the text) without moving the
    // caret off the text it stood in: a caret after the range moves with the text. One undo
    // step; raises the update event.
    virtual void editorReplaceRange(std::size_t start, std::size_t length,
                                    std::string_view utf8) = 0;
    // The editor's own undo/redo of its last editing action; nothing when there is none.
    virtual void editorUndo() = 0;
    virtual void editorRedo() = 0;
    // The text line (counted from 0) shown at the top of the editor: with wrapped lines, the
    // line the top display line belongs to.
    virtual int editorTopLine() = 0;
    // Selects the bytes from `anchor` to `caret` (clipped to the text) and scrolls the caret
    // into view; no update of the text.
    virtual void editorSelect(std::size_t anchor, std::size_t caret) = 0;
    // Starts the editor's find bar with `utf8` as its pattern (opening the bar).
    virtual void setFindText(std::string_view utf8) = 0;

    // --- Search box of page 1 (search_view.h; texts UTF-8) ----------------------------------
    // Its results and status line, and whether it can be used.
    virtual void showSearch(const SearchView& view) = 0;
    // Puts the keyboard focus into the search box (its text selected).
    virtual void focusSearch() = 0;

    // Shows or hides the mark telling that the open note holds changes the service has not
    // accepted yet (on the editor page's tab; the window title stays as it is).
    virtual void setUnsavedMark(bool shown) = 0;

    // --- Dialogs (modal; events keep flowing while they are open) --------------------------
    // Yes/No buttons, title left at the toolkit's default. Only Yes counts as consent.
    virtual MessageBoxAnswer messageBox(std::string_view message) = 0;
    // A message with one button per choice (program texts, in order) and a way out: the index
    // of the chosen button, -1 when the dialog is closed without a choice.
    virtual int choose(std::string_view message, const std::vector<std::string>& choices) = 0;
    // The entered text on OK, std::nullopt on Cancel.
    virtual std::optional<std::string> inputBox(std::string_view prompt, std::string_view title,
                                                std::string_view initialText,
                                                Window owner = Window::Main) = 0;
    // The open-file dialog 通用对话框 (title "请选择上传的图片", the image filter): the chosen
    // file's full path, std::nullopt when cancelled.
    virtual std::optional<std::string> chooseFile() = 0;
    // A folder chooser (folders only) with the given title, opening at `startFolder` when it is
    // not "": the chosen folder, "" when cancelled.
    virtual std::string browseForFolder(std::string_view title,
                                        std::string_view startFolder = {}) = 0;
    // Puts the text on the system clipboard.
    virtual void copyToClipboard(std::string_view utf8) = 0;
    // Shows the menu at the pointer. Choosing an item delivers menuItemChosen afterwards on
    // the UI thread; the call itself may return before or after that.
    virtual void popupMenu(Menu menu) = 0;

    // --- Progress window (non-modal, owned by MainWindow, one at a time) --------------------
    // Shows it with the title, an empty bar, no text and a Cancel button, or raises it when it is
    // shown already (then the earlier onCancel stays). Cancel, or closing the window before the
    // end, runs onCancel on the UI thread, once.
    virtual void progressShow(std::string_view title, std::function<void()> onCancel) = 0;
    // The line above the bar, and the bar at `done` of `total`.
    virtual void progressUpdate(std::string_view text, int done, int total) = 0;
    // The work ended: the text (lines joined by "\n") is shown in place of the bar and the
    // button closes the window.
    virtual void progressFinish(std::string_view text) = 0;
    // --- Files on disk (paths are the file system's own bytes, not program text) -----------
    // The open dialog for markdown files (.md, .markdown, .txt): the chosen file, std::nullopt
    // when cancelled.
    virtual std::optional<std::string> chooseTextFile() = 0;
    // The save dialog of "另存为", starting at `suggested`: the chosen file, std::nullopt when
    // cancelled.
    virtual std::optional<std::string> chooseSaveFile(std::string_view suggested) = 0;
    // The save dialog of "导出", starting at `suggested`, whose extension (.pdf, .html) names
    // the kind of file: the chosen file, std::nullopt when cancelled. The dialog also shows the
    // options of that kind (paper and margins, or where pictures go) as `options` holds them;
    // `options` takes the writer's choice only when a file is chosen.
    virtual std::optional<std::string> chooseExportFile(std::string_view suggested,
                                                        ExportOptions& options) = 0;
    // Watches one file for changes made by other programs; "" watches none. Each change raises
    // watchedFileChanged (also for the program's own saves: handlers compare with the disk).
    virtual void watchFile(std::string_view path) = 0;
    // A small menu at the pointer with the given items (program text): the index chosen,
    // std::nullopt when dismissed.
    virtual std::optional<int> chooseFromMenu(const std::vector<std::string>& items) = 0;
    // Whether the writer may change the title box (read-only while a file is open).
    virtual void setTitleReadOnly(bool readOnly) = 0;

    // --- Threads and time -----------------------------------------------------------------
    // Returns once at least `milliseconds` have passed. On the UI thread events keep being
    // dispatched meanwhile (handlers may run during the wait); on a worker it simply waits.
    virtual void delayProcessingEvents(int milliseconds) = 0;
    // Runs the routine on a new thread and returns at once. Callers neither join nor track it;
    // the toolkit does, so the program can wait for running work when it ends.
    virtual void startThread(std::function<void()> routine) = 0;
    // Queues the routine to run on the UI thread (from any thread) and returns at once.
    virtual void postToUiThread(std::function<void()> routine) = 0;
    // Runs the routine on the UI thread and returns once it has run: in place when called
    // there; from a worker it is queued and the worker waits. This is how a worker asks the
    // writer something: the dialog is opened by the UI thread, the worker gets the answer.
    // False when the program is closing and the routine did not run.
    virtual bool runOnUiThread(const std::function<void()>& routine) = 0;
    // Queues the routine to run on the UI thread once at least `milliseconds` have passed (from
    // any thread) and returns at once. Routines that come due together run in the order queued.
    virtual void runLater(int milliseconds, std::function<void()> routine) = 0;
    virtual bool onUiThread() = 0;
    // Busy cursor over the program's windows while the service answers. Calls nest: each
    // beginBusy is matched by one endBusy (use BusyCursor below).
    virtual void beginBusy() = 0;
    virtual void endBusy() = 0;

    // --- Look (app/look.h) ------------------------------------------------------------------
    // What the desktop prefers now; its changes raise desktopSchemeChanged.
    virtual DesktopScheme desktopScheme() = 0;
    // Paints every window, the ones opened later too, the editor and the grids in the look.
    virtual void applyLook(const Look& look) = 0;
    // The 设置 window (modal) opened on `current`: the settings on OK, std::nullopt on Cancel.
    virtual std::optional<Settings> editSettings(const Settings& current) = 0;
    virtual Pane focusedPane() = 0;

    // --- The main window's place -----------------------------------------------------------
    // The screens' areas free of panels, in the desktop's pixels.
    virtual std::vector<ScreenArea> screenAreas() = 0;
    // Where the main window opens (kept until it is made) or, once made, moves to.
    virtual void placeMainWindow(const WindowPlace& place) = 0;
    // The main window's place as it would be when not maximised, and whether it is.
    virtual WindowPlace mainWindowPlace() = 0;

    // --- Desktop --------------------------------------------------------------------------
    // The folder holding the program file, without a trailing separator.
    virtual std::string runDirectory() = 0;
    // The desktop's default web browser opens the address.
    virtual void openInSystemBrowser(std::string_view address) = 0;
};

// Shows the busy cursor for its lifetime.
class BusyCursor {
public:
    explicit BusyCursor(Toolkit& toolkit) : m_toolkit(toolkit) { m_toolkit.beginBusy(); }
    ~BusyCursor() { m_toolkit.endBusy(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

private:
    Toolkit& m_toolkit;
};

}  // namespace nivra
