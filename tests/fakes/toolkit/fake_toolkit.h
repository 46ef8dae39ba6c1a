#pragma once

// A Toolkit for headless tests. It keeps the state the real windows would keep (control
// geometry at the design values, texts, grids, the editor, the tab page), records what it was
// asked, answers dialogs from a script and raises events on request.
//
// Threads, as in the program: the thread that constructs the fake is the UI thread. A Toolkit
// call from any other thread is queued to the UI thread and waits there until the UI thread
// pumps (processEvents, pumpUntil, waitForThreads, or a delayProcessingEvents on the UI
// thread). Events always reach the handlers on the UI thread.
//
// Time: routines queued with runLater wait on a clock of the fake's own, which only
// advanceTime moves. delayProcessingEvents never sleeps. On the UI thread it runs the delay hook (a
// test uses it to make something happen "during the wait"), dispatches queued work and returns; on
// a worker it records the wait and returns.
//
//     FakeToolkit fake(events);
//     fake.nextMessageBoxAnswer(MessageBoxAnswer::Yes);
//     EXPECT_TRUE(fake.requestClose());
//     EXPECT_EQ(fake.messageBoxes(), std::vector<std::string>{kQuitQuestion});

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/main_window_events.h"
#include "app/toolkit.h"

namespace nivra {

class FakeToolkit final : public Toolkit {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kDefaultWait{20};

    explicit FakeToolkit(MainWindowEvents& events);
    // Stops queued calls of workers (they return the empty result) and joins every thread.
    ~FakeToolkit() override;
    FakeToolkit(const FakeToolkit&) = delete;
    FakeToolkit& operator=(const FakeToolkit&) = delete;

    // ---- Toolkit --------------------------------------------------------------------------
    void loadWindow(Window window) override;
    int geometry(Control control, Geometry property) override;
    void setGeometry(Control control, Geometry property, int value) override;
    bool disabled(Control control) override;
    void setDisabled(Control control, bool disabled) override;
    std::string text(Control control) override;
    void setText(Control control, std::string_view text) override;
    std::string signInAddress() override;
    void setSignInAddress(std::string_view address) override;
    std::string signInCookie() override;
    void forgetSignIn() override;
    int currentPage() override;
    void setCurrentPage(int page) override;
    NativeHandle controlHandle(Control control) override;
    void gridSetCell(Grid grid, int row, int column, std::string_view text) override;
    std::string gridGetText(Grid grid, int row, int column) override;
    void gridSetBackground(Grid grid, int firstRow, int firstColumn, int lastRow, int lastColumn,
                           Colour colour) override;
    void gridSetColumnWidth(Grid grid, int column, int width) override;
    void gridClear(Grid grid) override;
    int gridRowCount(Grid grid) override;
    void gridSetRowCount(Grid grid, int rows) override;
    int gridScrollOffset(Grid grid) override;
    std::string editorGetText() override;
    void editorSetText(std::string_view utf8) override;
    void editorInsertAtCaret(std::string_view utf8) override;
    void editorReplaceRange(std::size_t start, std::size_t length, std::string_view utf8) override;
    void editorUndo() override;
    void editorRedo() override;
    int editorTopLine() override;
    void editorSelect(std::size_t anchor, std::size_t caret) override;
    void setFindText(std::string_view utf8) override;
    void showSearch(const SearchView& view) override;
    void focusSearch() override;
    MessageBoxAnswer messageBox(std::string_view message) override;
    std::optional<std::string> inputBox(std::string_view prompt, std::string_view title,
                                        std::string_view initialText, Window owner) override;
    std::optional<std::string> chooseFile() override;
    std::string browseForFolder(std::string_view title, std::string_view startFolder = {}) override;
    void copyToClipboard(std::string_view utf8) override;
    void progressShow(std::string_view title, std::function<void()> onCancel) override;
    void progressUpdate(std::string_view text, int done, int total) override;
    void progressFinish(std::string_view text) override;
    void popupMenu(Menu menu) override;
    std::optional<std::string> chooseTextFile() override;
    std::optional<std::string> chooseSaveFile(std::string_view suggested) override;
    // Answered from the same queue as chooseSaveFile (nextSaveFileAnswer); its suggestion is
    // kept among saveFileSuggestions too.
    // The options the dialog was shown with are kept (exportOptionsShown); a scripted
    // nextExportOptions is the writer's choice in the dialog when a file is chosen.
    std::optional<std::string> chooseExportFile(std::string_view suggested,
                                                ExportOptions& options) override;
    void watchFile(std::string_view path) override;
    std::optional<int> chooseFromMenu(const std::vector<std::string>& items) override;
    void setTitleReadOnly(bool readOnly) override;
    void delayProcessingEvents(int milliseconds) override;
    void startThread(std::function<void()> routine) override;
    void postToUiThread(std::function<void()> routine) override;
    bool runOnUiThread(const std::function<void()>& routine) override;
    void runLater(int milliseconds, std::function<void()> routine) override;
    int choose(std::string_view message, const std::vector<std::string>& choices) override;
    void setUnsavedMark(bool shown) override;
    bool onUiThread() override;
    void beginBusy() override;
    void endBusy() override;
    std::string runDirectory() override;
    void openInSystemBrowser(std::string_view address) override;
    DesktopScheme desktopScheme() override;
    void applyLook(const Look& look) override;
    std::optional<Settings> editSettings(const Settings& current) override;
    Pane focusedPane() override;
    std::vector<ScreenArea> screenAreas() override;
    void placeMainWindow(const WindowPlace& place) override;
    WindowPlace mainWindowPlace() override;

    // ---- Script of answers (each consumed by one dialog, first in first out) -----------------
    // An unscripted dialog answers No / Cancel / cancelled.
    void nextMessageBoxAnswer(MessageBoxAnswer answer);
    // The index the next choice dialog answers (-1: closed without a choice).
    void nextChoice(int index);
    void nextInputBoxAnswer(bool ok, std::string text);
    void nextOpenFileAnswer(std::optional<std::string> path);
    void nextFolderAnswer(std::string path);
    // The markdown file dialog and the "另存为" dialog.
    void nextTextFileAnswer(std::optional<std::string> path);
    void nextSaveFileAnswer(std::optional<std::string> path);
    // The index chosen in the next chooseFromMenu (without one the menu is dismissed).
    void nextMenuIndex(int index);
    // The options chosen in the next export dialog (without one they stay as shown).
    void nextExportOptions(ExportOptions options);
    std::vector<ExportOptions> exportOptionsShown() const;
    // The item chosen in the next popup menu (delivered after popupMenu returns, when the UI
    // thread next pumps). Without one the menu is dismissed.
    void nextMenuChoice(MenuItem item);
    // Runs on the UI thread inside every delayProcessingEvents made there, before it returns.
    void setDelayHook(std::function<void(int milliseconds)> hook);
    void setSignInCookie(std::string cookie);
    void setRunDirectory(std::string directory);
    void setGridScrollOffset(Grid grid, int pixels);
    // The handle controlHandle gives for the control (by default a distinct address inside the
    // fake), e.g. a window of a simulated window system that browser views are hosted in.
    void setControlHandle(Control control, NativeHandle handle);

    // The answer of the next 设置 window (without one it is cancelled).
    void nextSettingsAnswer(Settings settings);
    void setFocusedPane(Pane pane);
    // The screens screenAreas gives (by default one of 1920 x 1080 at 0, 0).
    void setScreens(std::vector<ScreenArea> screens);
    // The writer moves, resizes or maximises the window (no event; sizeChanged is for sizes).
    void moveMainWindow(const WindowPlace& place);
    // The handle between the editor and the preview is dragged: splitDragged.
    void dragSplit(int editorShare, bool done);

    // ---- Raising events as the user would (call on the UI thread) ---------------------------
    // The desktop switches its colour scheme: desktopSchemeChanged follows.
    void switchDesktopScheme(DesktopScheme scheme);
    void pressZoomKey(ZoomKey key);
    void pressSettingsKey();  // Ctrl+,
    // The window's close button: true when the window closed.
    bool requestClose();
    // Sets the window's size and raises sizeChanged.
    void resizeMainWindow(int width, int height);
    void clickTab(int page);  // same path as setCurrentPage
    void clickButton(Control button);
    void chooseMenuItem(MenuItem item);
    void clickGrid(Grid grid, int x, int y);
    void rightReleaseGrid(Grid grid, int x, int y);
    void movePointerOverGrid(Grid grid, int x, int y);
    // The sign-in view navigates (a link, a redirect): address and before-navigation event.
    void navigateSignIn(std::string address, int kind = 0);
    // Types a character into the editor: editorCharInput, then (unless refused) the character
    // goes in at the caret and the update event follows.
    void typeCharacter(int code);
    // Ctrl+V with a picture on the clipboard: editorPicturePasted with these bytes.
    void pastePicture(std::string extension, std::string bytes);
    // Files dropped onto the editor: editorFilesDropped.
    void dropFiles(std::vector<std::string> paths);
    void pressOpenFileKey();  // Ctrl+O
    void pressSaveAsKey();    // Ctrl+Shift+S
    void pressSearchKey();    // Ctrl+Shift+F
    // The writer types into the search box (its whole new text, UTF-8): searchEdited.
    void typeSearch(std::string_view utf8);
    void pressSearchEnter();
    void clickSearchResult(int index);
    // Another program changed the watched file: watchedFileChanged, if a file is watched.
    void changeWatchedFile();
    // The user types a new text into 编辑框_title: the text changes and titleEdited follows.
    void editTitle(std::string_view text);
    // Caret and selection as byte offsets into the editor text.
    void setEditorSelection(std::size_t anchor, std::size_t caret);

    // ---- Pumping (UI thread) ---------------------------------------------------------------
    // Runs queued work (calls of workers, posted routines, queued events) until none is left.
    void processEvents();
    // Pumps until pred() holds; false when the timeout passed first.
    bool pumpUntil(const std::function<bool()>& pred, Clock::duration timeout = kDefaultWait);
    // Pumps until every thread started with startThread has ended; false on timeout.
    bool waitForThreads(Clock::duration timeout = kDefaultWait);
    int threadsStarted() const;
    // Moves the fake's clock on: the runLater routines that come due run, in the order due.
    void advanceTime(int milliseconds);
    // runLater routines still waiting for the clock.
    int pendingTimers() const;

    // ---- What was asked -------------------------------------------------------------------
    struct InputBoxCall {
        std::string prompt;
        std::string title;
        std::string initialText;
        Window owner;
    };
    struct Delay {
        int milliseconds;
        bool onUiThread;
    };
    std::vector<Window> loadedWindows() const;
    bool mainWindowOpen() const;
    std::vector<std::string> messageBoxes() const;
    struct ChoiceCall {
        std::string message;
        std::vector<std::string> choices;
    };
    std::vector<ChoiceCall> choiceDialogs() const;
    // The dialogs (by operation name, e.g. "choose") a worker thread called for itself. The
    // fake, like the program's toolkit, still shows them on the UI thread, but the program's
    // rule is that a worker asks the writer nothing: it hands the question to the UI thread
    // (runOnUiThread) and waits for the answer. Empty in a program that keeps the rule.
    std::vector<std::string> dialogsFromWorkers() const;
    std::vector<InputBoxCall> inputBoxes() const;
    int chooseFileCalls() const;
    std::string clipboard() const;
    std::vector<std::string> folderTitles() const;
    // The start folder of each folder chooser, in order.
    std::vector<std::string> folderStarts() const;
    // The progress window as the program left it.
    struct ProgressState {
        bool shown = false;  // shown and not closed
        std::string title;
        std::string text;  // the line above the bar
        int done = 0;
        int total = 0;
        std::optional<std::string> finished;  // the final text, once the work ended
        int updates = 0;
    };
    ProgressState progress() const;
    // The user presses Cancel (or, after the end, the button that closes the window).
    void clickProgressButton();
    std::vector<Menu> popupMenus() const;
    std::vector<Delay> delays() const;
    std::vector<std::string> openedInBrowser() const;
    // Addresses written to the sign-in view, in order (navigations by the program).
    std::vector<std::string> signInAddressWrites() const;
    // Pages selected by writes of the current page that went through, in order.
    std::vector<int> pageChanges() const;
    int busyDepth() const;
    int maxBusyDepth() const;
    Colour gridBackground(Grid grid, int row, int column) const;
    int gridColumnWidth(Grid grid, int column) const;
    std::size_t editorCaret() const;
    std::size_t editorAnchor() const;
    // The find bar's pattern as the program last set it (setFindText).
    std::string findText() const;
    SearchView searchView() const;  // as last shown
    std::string searchText() const;
    int searchFocusCalls() const;
    int editorUpdates() const;  // editorUpdated events delivered so far
    bool unsavedMarkShown() const;
    bool titleReadOnly() const;
    std::string watchedFile() const;  // "" when none
    int textFileDialogs() const;
    std::vector<std::string> saveFileSuggestions() const;
    std::vector<std::vector<std::string>> choiceMenus() const;
    // Every look painted, in order.
    std::vector<Look> looks() const;
    // The places the program asked for, in order.
    std::vector<WindowPlace> windowPlacements() const;
    // The settings each 设置 window was opened on.
    std::vector<Settings> settingsWindows() const;
    // Scrolls the editor so that the text line `line` (from 0) is at its top: an update event.
    void scrollEditorTo(int line);
    // One line per operation in call order, e.g. "gridSetCell 0 1 0 <text>",
    // "setGeometry 3 Width 820", "delay 1000"; for order checks.
    std::vector<std::string> log() const;
    void clearLog();

private:
    struct GridState {
        int rows = kGridDesignRows;
        int columns = 0;
        std::vector<std::string> cells;  // rows * columns
        std::vector<Colour> colours;
        std::vector<int> widths;
        int scroll = 0;
    };

    struct Item {
        std::function<void()> run;
    };

    // Runs fn on the UI thread: at once when called there, else queued and awaited. Gives
    // false when the fake is stopping and fn did not run.
    bool onUi(const std::function<void()>& fn);
    void post(std::function<void()> fn);
    // Notes a dialog called from a worker (see dialogsFromWorkers).
    void noteDialogThread(std::string_view dialog);
    bool runOne();
    void logLine(std::string line);
    void raisePageChange(int page);
    void queueEditorUpdate();
    void resetGrid(GridState& grid, Grid which);
    GridState& gridState(Grid grid) { return m_grids[static_cast<int>(grid)]; }
    const GridState& gridState(Grid grid) const { return m_grids[static_cast<int>(grid)]; }
    void editorReplace(std::string text, std::size_t caret);

    MainWindowEvents& m_events;
    DesktopScheme m_desktopScheme = DesktopScheme::Unknown;
    Pane m_focusedPane = Pane::None;
    std::vector<ScreenArea> m_screens{{0, 0, 1920, 1080}};
    std::vector<WindowPlace> m_placements;
    WindowPlace m_windowPlace;
    std::vector<Look> m_looks;
    std::vector<Settings> m_settingsWindows;
    std::deque<Settings> m_settingsAnswers;
    const std::thread::id m_uiThread;

    mutable std::mutex m_mutex;  // guards everything below; never held while calling out
    std::condition_variable m_changed;
    std::deque<Item> m_queue;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
    int m_runningThreads = 0;
    int m_threadsStarted = 0;

    std::map<Control, std::array<int, 4>> m_geometry;
    std::map<Control, bool> m_disabled;
    std::map<Control, std::string> m_texts;
    std::array<GridState, 2> m_grids;
    std::string m_signInAddress;
    std::string m_signInCookie;
    std::string m_runDirectory;
    int m_page = 0;
    std::vector<Window> m_loaded;
    bool m_mainOpen = false;
    std::string m_editorText;
    std::size_t m_editorAnchor = 0;
    std::size_t m_editorCaret = 0;
    int m_editorTopLine = 0;
    std::vector<std::pair<std::string, std::size_t>> m_undo;
    std::vector<std::pair<std::string, std::size_t>> m_redo;
    bool m_editorUpdatePending = false;
    int m_editorUpdates = 0;
    int m_busy = 0;
    int m_maxBusy = 0;
    std::array<char, kControlCount> m_handles{};
    std::map<Control, NativeHandle> m_handleOverrides;

    std::deque<MessageBoxAnswer> m_messageAnswers;
    std::deque<int> m_choiceAnswers;
    std::vector<ChoiceCall> m_choiceDialogs;
    std::vector<std::string> m_dialogsFromWorkers;
    std::deque<std::optional<std::string>> m_inputAnswers;
    std::deque<std::optional<std::string>> m_fileAnswers;
    std::deque<std::string> m_folderAnswers;
    std::deque<MenuItem> m_menuChoices;
    std::deque<std::optional<std::string>> m_textFileAnswers;
    std::deque<std::optional<std::string>> m_saveFileAnswers;
    std::deque<int> m_menuIndices;
    bool m_titleReadOnly = false;
    std::string m_watchedFile;
    int m_textFileDialogs = 0;
    std::vector<std::string> m_saveFileSuggestions;
    std::vector<std::vector<std::string>> m_choiceMenus;
    std::deque<ExportOptions> m_exportOptionAnswers;
    std::vector<ExportOptions> m_exportOptionsShown;
    std::function<void(int)> m_delayHook;
    // runLater routines by due time (fake milliseconds), then by order queued.
    std::multimap<long long, std::function<void()>> m_timers;
    long long m_fakeNow = 0;
    bool m_unsavedMark = false;
    std::string m_findText;
    SearchView m_searchView;
    std::string m_searchText;
    int m_searchFocusCalls = 0;

    std::vector<std::string> m_messageBoxes;
    std::vector<InputBoxCall> m_inputBoxes;
    int m_chooseFileCalls = 0;
    std::string m_clipboard;
    std::vector<std::string> m_folderTitles;
    std::vector<std::string> m_folderStarts;
    ProgressState m_progress;
    std::function<void()> m_progressCancel;
    std::vector<Menu> m_popupMenus;
    std::vector<Delay> m_delays;
    std::vector<std::string> m_opened;
    std::vector<std::string> m_addressWrites;
    std::vector<int> m_pageChanges;
    std::vector<std::string> m_log;
};

}  // namespace nivra
