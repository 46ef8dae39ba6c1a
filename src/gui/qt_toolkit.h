#pragma once

// The toolkit on Qt Widgets. Thin: each operation finds its widget and calls it. A call from a
// worker thread is run on the UI thread through the event loop while the worker waits for it;
// after shutDown such calls return at once with the empty result, so no worker can block the
// program's end.

#include <QObject>
#include <QFileSystemWatcher>
#include <QPointer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <vector>

#include "app/main_window_events.h"
#include "app/toolkit.h"
#include "gui/desktop_scheme.h"
#include "gui/progress_window.h"
#include "gui/small_windows.h"

namespace nivra {

class MainWindow;
class GridWidget;

class QtToolkit final : public QObject, public Toolkit {
public:
    // Construct on the UI thread, after the QApplication. `signInAddress` is where the sign-in
    // view starts (program text).
    QtToolkit(MainWindowEvents& events, std::string signInAddress);
    ~QtToolkit() override;

    MainWindow* mainWindow() const { return m_main; }
    SyntaxWindow* syntaxWindow() const { return m_syntax; }
    AboutWindow* aboutWindow() const { return m_about; }
    // True once MainWindow has agreed to close.
    bool mainWindowClosed() const { return m_mainClosed; }

    // Ends the hand-over of worker calls (UI thread, once the event loop is done).
    void shutDown();
    // Closes and deletes the windows; the engine views end with their host frames.
    void destroyWindows();
    // Waits for the threads started with startThread; false when some still run at the limit
    // (they are then left to the process's end).
    bool waitForThreads(std::chrono::milliseconds limit);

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
    void setUnsavedMark(bool shown) override;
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

private:
    // The look last applied, on every window there is (UI thread).
    void paintLook();

    template <class F>
    std::invoke_result_t<F&> onUi(F f);

    QWidget* widget(Control control) const;
    QWidget* windowWidget(Window window) const;
    GridWidget* gridWidget(Grid grid) const;

    MainWindowEvents& m_events;
    const std::string m_signInAddress;
    const std::thread::id m_uiThread;

    MainWindow* m_main = nullptr;
    QPointer<SyntaxWindow> m_syntax;
    QPointer<AboutWindow> m_about;
    QPointer<ProgressWindow> m_progress;
    bool m_mainClosed = false;
    // While the main window waits to be drawn before its creation goes on, routines handed to
    // the UI thread wait too (UI thread only), so none runs before the window is complete.
    bool m_holdingPosted = false;
    std::vector<std::function<void()>> m_heldPosted;
    std::array<int, 4> m_fileDialogPlace{};
    QFileSystemWatcher* m_watcher = nullptr;  // the open file, for other programs' changes
    DesktopSchemeWatcher* m_desktopScheme = nullptr;
    std::optional<Look> m_look;
    // Where the main window opens; kept for the window made later.
    std::optional<WindowPlace> m_windowPlace;
    void applyWindowPlace();
    QString m_watched;

    std::mutex m_mutex;  // guards m_stopped for waiting workers, and the thread list
    std::condition_variable m_changed;
    std::atomic<bool> m_stopped{false};
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::vector<Worker> m_workers;
    int m_running = 0;
};

}  // namespace nivra
