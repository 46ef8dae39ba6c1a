/*
 * Lets the program work its windows from whichever thread it is on. Most calls go through onUi(),
 * which runs them on the UI thread and makes a worker wait for the answer; posted routines are
 * queued there without a wait. Controls and grids are looked up by widget() and gridWidget(), and
 * one whose window is not open is skipped or read as empty. m_mutex and m_changed serve the waits
 * and the list of workers. shutDown() sets m_stopped, which frees waiting workers, and has to come
 * before the wait for them to end.
 */
#include "gui/qt_toolkit.h"

#include <QClipboard>
#include <QGuiApplication>

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QSpinBox>
#include <QGuiApplication>
#include <QMenu>
#include <QGroupBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTimer>
#include <QUrl>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <utility>

#include "diag/startup_trace.h"
#include "gui/look_painter.h"
#include "gui/main_window.h"
#include "gui/qt_text.h"
#include "gui/settings_window.h"
#include "gui/small_windows.h"

namespace nivra {

namespace {

// Lets the window system map and expose a window just shown (Qt draws a widget window when it
// is exposed), at most a short while. Input waits until the window's handlers are set up.
// A nested event loop, safe to enter here: it lets no user input through, the caller holds the
// routines posted meanwhile until the window is complete, and no handler has run yet, so what
// runs inside is the window system's own drawing and the timer below.
void waitUntilExposed(QWidget& window) {
    constexpr int kLimitMs = 500;
    // The handle is null until the widget has a native window; then, as for a window already
    // exposed, there is nothing to wait for.
    const QWindow* handle = window.windowHandle();
    if (handle == nullptr || handle->isExposed()) {
        return;
    }
    QElapsedTimer waited;
    waited.start();
    QEventLoop loop;
    QTimer check;
    // Looked at every 5 ms: the loop ends at the first tick that finds the window exposed or 500
    // ms gone, so a window that is not exposed holds up the start by about half a second.
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (handle->isExposed() || waited.elapsed() >= kLimitMs) {
            loop.quit();
        }
    });
    check.start(5);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

// The answer to one call queued by onUi(), shared by the waiting worker and the queued call.
// `done` is set after `value`, so a worker that sees `done` may read the value.
template <class R>
struct Pending {
    std::optional<R> value;
    bool done = false;
};

template <>
struct Pending<void> {
    bool done = false;
};

}  // namespace

// Runs f on the UI thread and gives back its result: directly when already there, else by a queued
// call the worker waits for. f may hold references to the caller's variables, since the caller
// stands still until `done` is set. After shutDown() a worker gets R() instead, such as 0, an
// empty string or nullopt. A worker must not hold m_mutex when it calls this, because the wait
// takes it.
template <class F>
std::invoke_result_t<F&> QtToolkit::onUi(F f) {
    using R = std::invoke_result_t<F&>;
    if (onUiThread()) {
        return f();
    }
    // Shared ownership, because the worker may leave when m_stopped is set while the queued call
    // still holds the answer.
    auto pending = std::make_shared<Pending<R>>();
    if (m_stopped) {
        return R();
    }
    QMetaObject::invokeMethod(
        this,
        [this, pending, &f] {
            // After shutDown the waiting worker has gone on: f refers to its stack.
            if (m_stopped) {
                return;
            }
            if constexpr (std::is_void_v<R>) {
                f();
            } else {
                pending->value = f();
            }
            {
                // Set under the mutex, so the change cannot fall between the worker's look at
                // `done` and its going to sleep; the wake-up would then be missed.
                std::lock_guard lock(m_mutex);
                pending->done = true;
            }
            m_changed.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return pending->done || m_stopped; });
    if constexpr (!std::is_void_v<R>) {
        // When `done` is false the wait ended through m_stopped, and `value` must not be read.
        return pending->done ? std::move(*pending->value) : R();
    }
}

// Has to run on the UI thread: the id taken here is the one onUiThread() compares with.
QtToolkit::QtToolkit(MainWindowEvents& events, std::string signInAddress)
    : m_events(events),
      m_signInAddress(std::move(signInAddress)),
      m_uiThread(std::this_thread::get_id()) {
    const ControlDesign& d = designOf(Control::FileDialog);
    m_fileDialogPlace = {d.left, d.top, d.width, d.height};
}

// shutDown() has to come first. A worker waiting in onUi() for this thread could not end
// otherwise, and the last step would wait its full hour for it.
QtToolkit::~QtToolkit() {
    shutDown();
    destroyWindows();
    // Workers reach this object until they end; their waits and hand-overs return at once now.
    waitForThreads(std::chrono::hours(1));
}

// Frees the workers waiting in onUi() and delayProcessingEvents() and turns later posts into
// nothing. It does not wait for the workers to end; waitForThreads() does that.
void QtToolkit::shutDown() {
    {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
    }
    m_changed.notify_all();
}

void QtToolkit::destroyWindows() {
    delete m_syntax.data();
    delete m_about.data();
    delete m_main;
    // Set to null by hand, as the methods below test this pointer to learn whether the main window
    // is there.
    m_main = nullptr;
}

// Waits until the threads of startThread() have ended, for `limit` at the longest, and tells
// whether they all did. Ended threads are joined and one still running is detached, so the list is
// empty afterwards either way. On the UI thread, a worker waiting in onUi() cannot end during this
// wait unless shutDown() came before.
bool QtToolkit::waitForThreads(std::chrono::milliseconds limit) {
    std::unique_lock lock(m_mutex);
    const bool idle = m_changed.wait_for(lock, limit, [this] { return m_running == 0; });
    std::vector<Worker> workers = std::move(m_workers);
    m_workers.clear();
    lock.unlock();
    for (Worker& worker : workers) {
        if (*worker.done) {
            worker.thread.join();
        } else {
            worker.thread.detach();
        }
    }
    return idle;
}

// ---- windows and controls --------------------------------------------------------------------

QWidget* QtToolkit::windowWidget(Window window) const {
    switch (window) {
        case Window::Main:
            return m_main;
        case Window::Syntax:
            return m_syntax;
        case Window::About:
            return m_about;
    }
    return nullptr;
}

// The controls of the two small windows are named here and the main window is asked for the
// others. The result is null while the window that owns the control is not open, so callers test
// it.
QWidget* QtToolkit::widget(Control control) const {
    switch (control) {
        case Control::SyntaxWindow:
            return m_syntax;
        case Control::SyntaxEdit:
            return m_syntax ? m_syntax->编辑框1 : nullptr;
        case Control::AboutWindow:
            return m_about;
        case Control::AboutPicture:
            return m_about ? m_about->图片框1 : nullptr;
        case Control::AboutLabel:
            return m_about ? m_about->标签1 : nullptr;
        case Control::AboutEdit:
            return m_about ? m_about->编辑框1 : nullptr;
        default:
            return m_main ? m_main->control(control) : nullptr;
    }
}

// The grids live in the main window. Without it this is null, and the grid methods below then
// change nothing or give back an empty text or 0.
GridWidget* QtToolkit::gridWidget(Grid grid) const {
    return m_main ? m_main->grid(grid) : nullptr;
}

// Opens a window, or brings it to the front when it is already open. The main window is loaded in
// a fixed order: look and place, showing, the wait for its first drawing, the sign-in view, and
// last the `created` and `sizeChanged` events.
void QtToolkit::loadWindow(Window window) {
    onUi([&] {
        if (QWidget* open = windowWidget(window)) {
            open->show();
            open->raise();
            open->activateWindow();
            return;
        }
        switch (window) {
            case Window::Main:
                m_main = new MainWindow(m_events, fromProgramText(m_signInAddress));
                m_main->查找栏->setToolkit(this);
                // applyLook() and placeMainWindow() may have been called before there was a
                // window; what they kept is applied now, before the window is shown, so it does
                // not appear first in another look or place.
                paintLook();
                applyWindowPlace();
                // Closing only notes the fact and asks the event loop to end; the window object
                // stays until destroyWindows().
                m_main->closed = [this] {
                    m_mainClosed = true;
                    QCoreApplication::quit();
                };
                if (m_windowPlace && m_windowPlace->maximised) {
                    m_main->showMaximized();
                } else {
                    m_main->show();
                }
                diag::startupMark("window-shown");
                // The window is drawn first; the web engine, which the sign-in view starts,
                // takes a while to start, and the window would wait for it unseen.
                m_holdingPosted = true;
                // While m_holdingPosted is set, routines from postToUiThread() that come up in the
                // nested loop are put into m_heldPosted, so they do not meet a window that is half
                // set up.
                waitUntilExposed(*m_main);
                m_holdingPosted = false;
                // The list is emptied before it is walked, and its routines are queued again in
                // their order rather than run here in the middle of loading.
                for (std::function<void()>& routine : std::exchange(m_heldPosted, {})) {
                    postToUiThread(std::move(routine));
                }
                m_main->startSignInView();
                deliver(m_events.created);
                // Tested again because destroyWindows(), which clears the pointer, may have run
                // inside the handler.
                if (m_main != nullptr) {
                    m_main->setCreated();
                    deliver(m_events.sizeChanged);
                }
                break;
            case Window::Syntax:
                m_syntax = new SyntaxWindow();
                m_syntax->show();
                break;
            case Window::About:
                m_about = new AboutWindow();
                m_about->show();
                // Comes after m_about is set, so the handler can already reach the window's
                // controls through widget().
                deliver(m_events.aboutCreated);
                break;
        }
    });
}

// For a window, left and top are those of the frame and the size is that of the inside; for a
// control the place is relative to its parent. A control that is not there gives 0 for each
// property, as an empty QRect does.
int QtToolkit::geometry(Control control, Geometry property) {
    return onUi([&] {
        QRect place;
        if (control == Control::FileDialog) {
            const auto& p = m_fileDialogPlace;
            place = QRect(p[0], p[1], p[2], p[3]);
        } else if (QWidget* w = widget(control)) {
            place = w->isWindow() ? QRect(w->pos(), w->size()) : w->geometry();
        }
        switch (property) {
            case Geometry::Left:
                return place.x();
            case Geometry::Top:
                return place.y();
            case Geometry::Width:
                return place.width();
            case Geometry::Height:
                return place.height();
        }
        return 0;
    });
}

// Changes one of the four numbers and keeps the other three, by reading the present place,
// altering it and writing it back.
void QtToolkit::setGeometry(Control control, Geometry property, int value) {
    onUi([&] {
        if (control == Control::FileDialog) {
            // The property is the index here, while geometry() reads the places as left, top,
            // width, height; the values of Geometry must therefore run from 0 to 3 in that order.
            m_fileDialogPlace[static_cast<std::size_t>(property)] = value;
            return;
        }
        QWidget* w = widget(control);
        if (w == nullptr) {
            return;
        }
        QRect place = w->isWindow() ? QRect(w->pos(), w->size()) : w->geometry();
        switch (property) {
            case Geometry::Left:
                // moveLeft() shifts the whole rectangle. With left 10 and width 100, a new left of
                // 30 keeps the width at 100, where setLeft() would hold the right edge and leave
                // 80.
                place.moveLeft(value);
                break;
            case Geometry::Top:
                place.moveTop(value);
                break;
            case Geometry::Width:
                place.setWidth(std::max(value, 0));  // a negative size shows as nothing
                break;
            case Geometry::Height:
                place.setHeight(std::max(value, 0));
                break;
        }
        // move() places the frame and resize() sizes the inside, which matches how the place was
        // read above. setGeometry() would put the inside where the frame's corner belongs and
        // shift the window by the frame's thickness.
        if (w->isWindow()) {
            w->move(place.topLeft());
            w->resize(place.size());
        } else {
            w->setGeometry(place);
        }
    });
}

// A control that is not there counts as not disabled. One inside a disabled parent counts as
// disabled, because isEnabled() takes the parents into account.
bool QtToolkit::disabled(Control control) {
    return onUi([&] {
        QWidget* w = widget(control);
        return w != nullptr && !w->isEnabled();
    });
}

void QtToolkit::setDisabled(Control control, bool disabled) {
    onUi([&] {
        if (QWidget* w = widget(control)) {
            w->setEnabled(!disabled);
        }
    });
}

// The widget's class decides which text is meant: its content, its caption or, for a window, its
// title. Text boxes and labels pass through fromDisplayLines(), the one-line kinds do not. A
// missing control, or one of another class, gives an empty string.
std::string QtToolkit::text(Control control) {
    return onUi([&] {
        QWidget* w = widget(control);
        QString value;
        if (auto* line = qobject_cast<QLineEdit*>(w)) {
            value = line->text();
        } else if (auto* box = qobject_cast<QPlainTextEdit*>(w)) {
            value = fromDisplayLines(box->toPlainText());
        } else if (auto* label = qobject_cast<QLabel*>(w)) {
            value = fromDisplayLines(label->text());
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            value = button->text();
        } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
            value = group->title();
        } else if (w != nullptr && w->isWindow()) {
            value = w->windowTitle();
        }
        return toProgramText(value);
    });
}

// Tries the classes in the same order as text(), so that both work on the same property of a
// widget. A new kind of control has to be added to both.
void QtToolkit::setText(Control control, std::string_view text) {
    onUi([&] {
        QWidget* w = widget(control);
        const QString value = fromProgramText(text);
        if (auto* line = qobject_cast<QLineEdit*>(w)) {
            line->setText(value);
        } else if (auto* box = qobject_cast<QPlainTextEdit*>(w)) {
            box->setPlainText(toDisplayLines(value));
        } else if (auto* label = qobject_cast<QLabel*>(w)) {
            label->setText(toDisplayLines(value));
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            button->setText(value);
        } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
            group->setTitle(value);
        } else if (w != nullptr && w->isWindow()) {
            w->setWindowTitle(value);
        }
    });
}

std::string QtToolkit::signInAddress() {
    return onUi([&] {
        // Fully encoded, the address is plain ASCII, so turning it into program text cannot change
        // a character.
        return m_main ? toProgramText(m_main->wke->address().toString(QUrl::FullyEncoded))
                      : std::string();
    });
}

void QtToolkit::setSignInAddress(std::string_view address) {
    onUi([&] {
        if (m_main) {
            m_main->wke->goTo(QUrl(fromProgramText(address)));
        }
    });
}

std::string QtToolkit::signInCookie() {
    return onUi([&] { return m_main ? toProgramText(m_main->wke->cookieText()) : std::string(); });
}

void QtToolkit::forgetSignIn() {
    onUi([&] {
        if (m_main) {
            m_main->wke->forgetSession();
        }
    });
}

int QtToolkit::currentPage() {
    return onUi([&] { return m_main ? m_main->高级选择夹->currentIndex() : 0; });
}

void QtToolkit::setCurrentPage(int page) {
    onUi([&] {
        if (m_main) {
            m_main->高级选择夹->requestPage(page);
        }
    });
}

// The handle is the address of the QWidget itself, not an id of the window system. It is of use
// only while the widget lives, and is 0 for a control that is not there.
NativeHandle QtToolkit::controlHandle(Control control) {
    return onUi([&] { return reinterpret_cast<NativeHandle>(widget(control)); });
}

// ---- grids ------------------------------------------------------------------------------------

void QtToolkit::gridSetCell(Grid grid, int row, int column, std::string_view text) {
    onUi([&] {
        if (GridWidget* g = gridWidget(grid)) {
            g->setCell(row, column, text);
        }
    });
}

std::string QtToolkit::gridGetText(Grid grid, int row, int column) {
    return onUi([&] {
        GridWidget* g = gridWidget(grid);
        return g ? g->cellText(row, column) : std::string();
    });
}

void QtToolkit::gridSetBackground(Grid grid, int firstRow, int firstColumn, int lastRow,
                                  int lastColumn, Colour colour) {
    // The whole block goes over in one call, so a worker that colours many cells waits for the UI
    // thread once instead of once for each cell.
    onUi([&] {
        if (GridWidget* g = gridWidget(grid)) {
            g->setBackground(firstRow, firstColumn, lastRow, lastColumn, colour);
        }
    });
}

void QtToolkit::gridSetColumnWidth(Grid grid, int column, int width) {
    onUi([&] {
        if (GridWidget* g = gridWidget(grid)) {
            g->setDesignColumnWidth(column, width);
        }
    });
}

void QtToolkit::gridClear(Grid grid) {
    onUi([&] {
        if (GridWidget* g = gridWidget(grid)) {
            g->clearGrid();
        }
    });
}

int QtToolkit::gridRowCount(Grid grid) {
    return onUi([&] {
        GridWidget* g = gridWidget(grid);
        return g ? g->rowCount() : 0;
    });
}

void QtToolkit::gridSetRowCount(Grid grid, int rows) {
    onUi([&] {
        if (GridWidget* g = gridWidget(grid)) {
            g->setRows(rows);
        }
    });
}

int QtToolkit::gridScrollOffset(Grid grid) {
    return onUi([&] {
        GridWidget* g = gridWidget(grid);
        return g ? g->scrollOffset() : 0;
    });
}

// ---- editor -----------------------------------------------------------------------------------

std::string QtToolkit::editorGetText() {
    // The editor's text stays UTF-8 on its way in and out; it does not take the GBK step that
    // text() and setText() take for the other controls.
    return onUi([&] { return m_main ? m_main->代码编辑框->utf8Text() : std::string(); });
}

void QtToolkit::editorSetText(std::string_view utf8) {
    onUi([&] {
        if (m_main) {
            m_main->代码编辑框->setUtf8Text(utf8);
        }
    });
}

void QtToolkit::editorInsertAtCaret(std::string_view utf8) {
    onUi([&] {
        if (m_main) {
            m_main->代码编辑框->insertAtCaret(utf8);
        }
    });
}

void QtToolkit::editorReplaceRange(std::size_t start, std::size_t length, std::string_view utf8) {
    onUi([&] {
        if (m_main) {
            m_main->代码编辑框->replaceRange(start, length, utf8);
        }
    });
}

void QtToolkit::editorUndo() {
    onUi([&] {
        if (m_main) {
            m_main->代码编辑框->undo();
        }
    });
}

int QtToolkit::editorTopLine() {
    return onUi([&] { return m_main ? m_main->代码编辑框->topTextLine() : 0; });
}

// Both ends are byte positions in the editor's document, and a caret before the anchor selects
// backwards. Each is cut to the document's length: in a text of 100 bytes, anchor 40 and caret 250
// select from 40 to 100.
void QtToolkit::editorSelect(std::size_t anchor, std::size_t caret) {
    onUi([&] {
        if (!m_main) {
            return;
        }
        CodeEditor* editor = m_main->代码编辑框;
        const auto length =
            static_cast<std::size_t>(editor->SendScintilla(QsciScintillaBase::SCI_GETLENGTH));
        editor->SendScintilla(QsciScintillaBase::SCI_SETSEL,
                              static_cast<unsigned long>(std::min(anchor, length)),
                              static_cast<long>(std::min(caret, length)));
        editor->SendScintilla(QsciScintillaBase::SCI_SCROLLCARET);
        // A selection does not move the keyboard focus; without this, typing would go on in the
        // control that had it before, such as a search box.
        editor->setFocus(Qt::OtherFocusReason);
    });
}

void QtToolkit::setFindText(std::string_view utf8) {
    onUi([&] {
        if (m_main) {
            m_main->查找栏->startWith(fromUtf8(utf8));
        }
    });
}

void QtToolkit::showSearch(const SearchView& view) {
    onUi([&] {
        if (m_main) {
            m_main->搜索->show(view);
        }
    });
}

void QtToolkit::focusSearch() {
    onUi([&] {
        if (m_main) {
            m_main->搜索->focusBox();
        }
    });
}

void QtToolkit::editorRedo() {
    onUi([&] {
        if (m_main) {
            m_main->代码编辑框->redo();
        }
    });
}

void QtToolkit::setUnsavedMark(bool shown) {
    onUi([&] {
        if (m_main) {
            // The caption is written whole each time, so showing the mark twice does not add a
            // second dot.
            m_main->高级选择夹->setCaption(
                kEditorPage, shown ? QStringLiteral("编辑文档 ●") : QStringLiteral("编辑文档"));
        }
    });
}

// ---- dialogs ----------------------------------------------------------------------------------
// Each dialog (and the menus further down) runs a nested event loop until it is answered. They
// are only opened on the UI thread (a worker asks through runOnUiThread, and onUi brings any
// other call here), so no worker waits on a window. Re-entry is safe because the dialog is
// modal: the writer reaches none of the window's controls meanwhile, and what still runs
// (timers, posted routines, workers' queued calls) is what every handler is written to
// tolerate at any dialog (toolkit.h): a handler that asks acts on what it took before asking
// (the note to delete, the draft offered) or looks again after the answer.

int QtToolkit::choose(std::string_view message, const std::vector<std::string>& choices) {
    // Gives the index of the choice pressed, so the second of three gives 1, and -1 for Cancel,
    // Escape or closing the box.
    return onUi([&] {
        QMessageBox box(QMessageBox::Warning, QString(), fromProgramText(message),
                        QMessageBox::NoButton, m_main);
        box.setObjectName(QStringLiteral("messageBox"));
        std::vector<QAbstractButton*> buttons;
        for (const auto& choice : choices) {
            buttons.push_back(box.addButton(fromProgramText(choice), QMessageBox::AcceptRole));
        }
        box.addButton(QMessageBox::Cancel);
        box.exec();
        // The choices share one role, and for buttons added by text exec() returns no usable
        // number, so the button pressed is looked up in the list by its pointer.
        const auto chosen = std::find(buttons.begin(), buttons.end(), box.clickedButton());
        return chosen == buttons.end() ? -1 : static_cast<int>(chosen - buttons.begin());
    });
}

MessageBoxAnswer QtToolkit::messageBox(std::string_view message) {
    return onUi([&] {
        QMessageBox box(QMessageBox::Question, QString(), fromProgramText(message),
                        QMessageBox::Yes | QMessageBox::No, m_main);
        box.setObjectName(QStringLiteral("messageBox"));
        // An answer other than Yes, Escape included, is taken as No.
        return box.exec() == QMessageBox::Yes ? MessageBoxAnswer::Yes : MessageBoxAnswer::No;
    });
}

std::optional<std::string> QtToolkit::inputBox(std::string_view prompt, std::string_view title,
                                               std::string_view initialText, Window owner) {
    return onUi([&]() -> std::optional<std::string> {
        QInputDialog dialog(windowWidget(owner));
        dialog.setObjectName(QStringLiteral("inputBox"));
        dialog.setInputMode(QInputDialog::TextInput);
        dialog.setLabelText(fromProgramText(prompt));
        dialog.setWindowTitle(fromProgramText(title));
        dialog.setTextValue(fromProgramText(initialText));
        // nullopt means the box was cancelled; an empty line confirmed with OK comes back as an
        // empty string instead.
        if (dialog.exec() != QDialog::Accepted) {
            return std::nullopt;
        }
        return toProgramText(dialog.textValue());
    });
}

// The path comes back as program text with the system's separators, whereas chooseTextFile() and
// the two save dialogs give the bytes of the file name. The two forms must not be mixed up when
// the path is used.
std::optional<std::string> QtToolkit::chooseFile() {
    return onUi([&]() -> std::optional<std::string> {
        if (!m_main) {
            return std::nullopt;
        }
        const QString path = QFileDialog::getOpenFileName(m_main, m_main->通用对话框.title,
                                                          QString(), m_main->通用对话框.filter);
        if (path.isEmpty()) {
            return std::nullopt;
        }
        return toProgramText(QDir::toNativeSeparators(path));
    });
}

std::string QtToolkit::browseForFolder(std::string_view title, std::string_view startFolder) {
    return onUi([&] {
        const QString folder = QFileDialog::getExistingDirectory(m_main, fromProgramText(title),
                                                                 fromProgramText(startFolder),
                                                                 QFileDialog::ShowDirsOnly);
        // Cancelling gives an empty string here, not a nullopt.
        return folder.isEmpty() ? std::string() : toProgramText(QDir::toNativeSeparators(folder));
    });
}

void QtToolkit::copyToClipboard(std::string_view utf8) {
    onUi([&] {
        QGuiApplication::clipboard()->setText(
            QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
    });
}

// There is one progress window at a time. While its work is unfinished, another call just raises
// it, and the new title and onCancel are not used. A finished window is closed, which also deletes
// it, and a new one takes its place.
void QtToolkit::progressShow(std::string_view title, std::function<void()> onCancel) {
    onUi([&] {
        if (m_progress && !m_progress->finished()) {
            m_progress->raise();
            return;
        }
        if (m_progress) {
            m_progress->close();
        }
        m_progress = new ProgressWindow(fromProgramText(title), std::move(onCancel), m_main);
        m_progress->show();
    });
}

void QtToolkit::progressUpdate(std::string_view text, int done, int total) {
    // The text is converted now, into a copy the routine owns, because the caller's view may be
    // gone when a queued routine runs. Updates that arrive after the end, or after the window was
    // closed, are dropped.
    auto show = [this, text = fromProgramText(text), done, total] {
        if (m_progress && !m_progress->finished()) {
            m_progress->update(text, done, total);
        }
    };
    // From a worker queued without waiting: a busy worker reports often and needs no answer.
    if (onUiThread()) {
        show();
    } else {
        postToUiThread(std::move(show));
    }
}

// Queued in the same way as the updates, so a worker's last text comes after the updates it sent
// before. If the user has closed the window, nothing is shown.
void QtToolkit::progressFinish(std::string_view text) {
    auto finish = [this, text = fromProgramText(text)] {
        if (m_progress) {
            m_progress->finish(text);
            m_progress->raise();
        }
    };
    if (onUiThread()) {
        finish();
    } else {
        postToUiThread(std::move(finish));
    }
}

void QtToolkit::popupMenu(Menu menu) {
    onUi([&] {
        if (!m_main) {
            return;
        }
        // exec() returns when the menu is gone, with null when nothing was picked. The action's
        // data holds the MenuItem as a number.
        QAction* chosen = m_main->menu(menu)->exec(QCursor::pos());
        if (chosen == nullptr) {
            return;
        }
        const auto item = static_cast<MenuItem>(chosen->data().toInt());
        // The item's handler runs from the event loop, after the handler that showed the menu.
        QMetaObject::invokeMethod(
            this, [this, item] { deliver(m_events.menuItemChosen(item)); }, Qt::QueuedConnection);
    });
}

// ---- files on disk -----------------------------------------------------------------------------

namespace {

const QString kTextFileFilter = QStringLiteral("Markdown (*.md *.markdown *.txt);;所有文件 (*)");

// Turns a file dialog's answer into file-name bytes. An empty path means that the dialog was
// cancelled.
std::optional<std::string> chosenPath(const QString& path) {
    if (path.isEmpty()) {
        return std::nullopt;
    }
    return QFile::encodeName(path).toStdString();
}

}  // namespace

std::optional<std::string> QtToolkit::chooseTextFile() {
    return onUi([&]() -> std::optional<std::string> {
        return chosenPath(QFileDialog::getOpenFileName(
            m_main, QStringLiteral("编辑一个本地.md文件"), QString(), kTextFileFilter));
    });
}

std::optional<std::string> QtToolkit::chooseSaveFile(std::string_view suggested) {
    return onUi([&]() -> std::optional<std::string> {
        return chosenPath(QFileDialog::getSaveFileName(
            m_main, QStringLiteral("另存为"),
            QFile::decodeName(
                QByteArray(suggested.data(), static_cast<qsizetype>(suggested.size()))),
            kTextFileFilter));
    });
}

// `options` goes in with the values to show first and comes back with the ones chosen; on cancel
// it is left as it was. The ending of the suggested name decides what is asked: notes.pdf brings
// paper and margin, notes.html the way pictures are kept.
std::optional<std::string> QtToolkit::chooseExportFile(std::string_view suggested,
                                                       ExportOptions& options) {
    return onUi([&]() -> std::optional<std::string> {
        const QString start = QFile::decodeName(
            QByteArray(suggested.data(), static_cast<qsizetype>(suggested.size())));
        const bool pdf = start.endsWith(QStringLiteral(".pdf"));
        QFileDialog dialog(
            m_main, QStringLiteral("导出"), start,
            pdf ? QStringLiteral("PDF 文件 (*.pdf)") : QStringLiteral("网页文件 (*.html *.htm)"));
        dialog.setObjectName(QStringLiteral("exportDialog"));
        // Qt's own dialog: a desktop's dialog takes no rows of ours.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.selectFile(start);
        // The dialog's own layout is a grid, and the extra row goes below its last one, so the row
        // count is taken before anything is added. Were the layout of another kind, the cast would
        // give null and the choices would not be laid into it.
        auto* grid = qobject_cast<QGridLayout*>(dialog.layout());
        const int row = grid != nullptr ? grid->rowCount() : 0;
        auto* choices = new QWidget(&dialog);
        auto* line = new QHBoxLayout(choices);
        line->setContentsMargins(0, 0, 0, 0);
        QComboBox* paper = nullptr;
        QSpinBox* margin = nullptr;
        QComboBox* pictures = nullptr;
        if (pdf) {
            paper = new QComboBox(choices);
            paper->setObjectName(QStringLiteral("exportPaper"));
            paper->addItem(QStringLiteral("A4"), static_cast<int>(PaperSize::A4));
            paper->addItem(QStringLiteral("Letter"), static_cast<int>(PaperSize::Letter));
            // The entry is found by the enum value stored with it, so the order of the entries can
            // change freely.
            paper->setCurrentIndex(paper->findData(static_cast<int>(options.paper)));
            margin = new QSpinBox(choices);
            margin->setObjectName(QStringLiteral("exportMargin"));
            // The range has to be set before the value: setValue() cuts the value to the range in
            // force, and a new spin box begins with 0 to 99.
            margin->setRange(kSmallestMargin, kLargestMargin);
            margin->setSuffix(QStringLiteral(" 毫米"));
            margin->setValue(options.marginMillimetres);
            line->addWidget(paper);
            line->addWidget(new QLabel(QStringLiteral("页边距"), choices));
            line->addWidget(margin);
        } else {
            pictures = new QComboBox(choices);
            pictures->setObjectName(QStringLiteral("exportPictures"));
            pictures->addItem(QStringLiteral("嵌入网页文件中"),
                              static_cast<int>(PictureKeeping::Embedded));
            pictures->addItem(QStringLiteral("复制到旁边的文件夹"),
                              static_cast<int>(PictureKeeping::Folder));
            pictures->setCurrentIndex(pictures->findData(static_cast<int>(options.pictures)));
            line->addWidget(pictures);
        }
        line->addStretch(1);
        if (grid != nullptr) {
            grid->addWidget(
                new QLabel(pdf ? QStringLiteral("纸张:") : QStringLiteral("图片:"), &dialog), row,
                0);
            // The label takes column 0 and the choices the rest: in a grid of 3 columns they span
            // 2.
            grid->addWidget(choices, row, 1, 1, grid->columnCount() - 1);
        }
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
            return std::nullopt;
        }
        // The paper and margin boxes exist only for a PDF and the pictures box only for a web
        // page, so this must be the same test as the one that made them.
        if (pdf) {
            options.paper = static_cast<PaperSize>(paper->currentData().toInt());
            options.marginMillimetres = margin->value();
        } else {
            options.pictures = static_cast<PictureKeeping>(pictures->currentData().toInt());
        }
        return chosenPath(dialog.selectedFiles().constFirst());
    });
}

// Watches one file at a time: a new path takes the place of the former one, and an empty path ends
// the watching. The watcher itself is made at the first call and then kept.
void QtToolkit::watchFile(std::string_view path) {
    onUi([&] {
        if (m_watcher == nullptr) {
            m_watcher = new QFileSystemWatcher(this);
            connect(m_watcher, &QFileSystemWatcher::fileChanged, this,
                    [this](const QString& changed) {
                        // A file replaced by a rename (as editors and our own saves do) drops out
                        // of the watch: the new one is watched again.
                        if (changed == m_watched && !m_watcher->files().contains(changed) &&
                            QFile::exists(changed)) {
                            m_watcher->addPath(changed);
                        }
                        // A signal for a path that is no longer the watched one is passed over.
                        if (changed == m_watched) {
                            deliver(m_events.watchedFileChanged);
                        }
                    });
        }
        // removePaths() prints a warning when it is given an empty list.
        if (!m_watcher->files().isEmpty()) {
            m_watcher->removePaths(m_watcher->files());
        }
        m_watched = QFile::decodeName(QByteArray(path.data(), static_cast<qsizetype>(path.size())));
        if (!m_watched.isEmpty()) {
            m_watcher->addPath(m_watched);
        }
    });
}

// Each entry carries its index as data, so the second entry gives 1. Leaving the menu without a
// choice gives nullopt, which keeps it apart from index 0.
std::optional<int> QtToolkit::chooseFromMenu(const std::vector<std::string>& items) {
    return onUi([&]() -> std::optional<int> {
        QMenu menu(m_main);
        menu.setObjectName(QStringLiteral("chooseMenu"));
        for (std::size_t i = 0; i < items.size(); ++i) {
            menu.addAction(fromProgramText(items[i]))->setData(static_cast<int>(i));
        }
        QAction* chosen = menu.exec(QCursor::pos());
        if (chosen == nullptr) {
            return std::nullopt;
        }
        return chosen->data().toInt();
    });
}

void QtToolkit::setTitleReadOnly(bool readOnly) {
    onUi([&] {
        if (m_main) {
            // A read-only title can still be selected and copied, which a disabled one could not.
            m_main->编辑框_title->setReadOnly(readOnly);
        }
    });
}

// ---- threads, time, desktop -------------------------------------------------------------------

void QtToolkit::delayProcessingEvents(int milliseconds) {
    if (onUiThread()) {
        if (m_stopped) {
            return;
        }
        // A nested event loop, as the callers need: a wait for a save must let the saving
        // worker's toolkit calls (queued to this thread) run, and the window keeps drawing
        // and answering. Each caller says why its state survives what runs meanwhile.
        QEventLoop loop;
        // A negative delay counts as 0. The loop is also the timer's context, so the timer does
        // nothing once the loop is gone.
        QTimer::singleShot(std::max(milliseconds, 0), &loop, &QEventLoop::quit);
        loop.exec();
        return;
    }
    // A worker just waits; the program's end cuts the wait short.
    std::unique_lock lock(m_mutex);
    // m_changed is also signalled for answers and ended threads; the condition keeps those from
    // ending this wait early.
    m_changed.wait_for(lock, std::chrono::milliseconds(milliseconds),
                       [this] { return m_stopped.load(); });
}

// The routine must not let an exception out, because one that leaves a thread ends the whole
// program.
void QtToolkit::startThread(std::function<void()> routine) {
    // Held until the new thread is in the list. The thread needs the same mutex to report its end,
    // so it cannot do so before it is listed.
    std::lock_guard lock(m_mutex);
    // Threads that have ended are joined here, so the list stays short.
    std::erase_if(m_workers, [](Worker& worker) {
        if (*worker.done) {
            worker.thread.join();
            return true;
        }
        return false;
    });
    // Shared between the list entry and the thread, since a thread that waitForThreads() detaches
    // outlives its entry.
    auto done = std::make_shared<std::atomic<bool>>(false);
    // Counted before the thread begins; a thread that counted itself could be overlooked by a
    // waitForThreads() that comes before its first step.
    ++m_running;
    m_workers.push_back({std::thread([this, done, routine = std::move(routine)] {
                             routine();
                             {
                                 // `done` is set under the mutex, and the thread does not lock it
                                 // again afterwards. That is why startThread() may join an ended
                                 // thread while it holds the mutex itself.
                                 std::lock_guard inner(m_mutex);
                                 --m_running;
                                 *done = true;
                             }
                             m_changed.notify_all();
                         }),
                         done});
}

// Runs the routine later from the event loop, even when called on the UI thread, and does not wait
// for it. m_stopped is tested both here and when the routine's turn comes, as shutDown() may fall
// between the two.
void QtToolkit::postToUiThread(std::function<void()> routine) {
    if (m_stopped) {
        return;
    }
    QMetaObject::invokeMethod(
        this,
        [this, routine = std::move(routine)]() mutable {
            if (m_holdingPosted) {
                m_heldPosted.push_back(std::move(routine));
            } else if (!m_stopped) {
                routine();
            }
        },
        Qt::QueuedConnection);
}

// True means that the routine has run. A worker gets false when the program's end came first,
// since onUi() then gives bool's default; the `return true` is there for that.
bool QtToolkit::runOnUiThread(const std::function<void()>& routine) {
    return onUi([&] {
        routine();
        return true;
    });
}

void QtToolkit::runLater(int milliseconds, std::function<void()> routine) {
    // A timer needs a thread with an event loop, which a worker lacks, so it is started on the UI
    // thread. The delay counts from the moment this posted step runs, not from the call.
    postToUiThread([this, milliseconds, routine = std::move(routine)]() mutable {
        QTimer::singleShot(std::max(milliseconds, 0), this, [this, routine = std::move(routine)] {
            if (!m_stopped) {
                routine();
            }
        });
    });
}

bool QtToolkit::onUiThread() {
    return std::this_thread::get_id() == m_uiThread;
}

// Override cursors are stacked, so each call needs its own endBusy(): after two begins and one end
// the wait cursor is still shown.
void QtToolkit::beginBusy() {
    onUi([] { QApplication::setOverrideCursor(Qt::WaitCursor); });
}

void QtToolkit::endBusy() {
    onUi([] { QApplication::restoreOverrideCursor(); });
}

std::string QtToolkit::runDirectory() {
    return toProgramText(QDir::toNativeSeparators(QCoreApplication::applicationDirPath()));
}

void QtToolkit::openInSystemBrowser(std::string_view address) {
    // Strict mode makes a malformed address an invalid QUrl, where the default mode would try to
    // mend it.
    onUi([&] { QDesktopServices::openUrl(QUrl(fromProgramText(address), QUrl::StrictMode)); });
}

DesktopScheme QtToolkit::desktopScheme() {
    return onUi([&] {
        if (m_desktopScheme == nullptr) {
            // Made at the first question: the portal is asked only by a program that follows
            // the desktop.
            m_desktopScheme = new DesktopSchemeWatcher(this);
            // From the first question on, later changes are reported through desktopSchemeChanged;
            // until then that event does not come from here.
            connect(m_desktopScheme, &DesktopSchemeWatcher::changed, this,
                    [this] { deliver(m_events.desktopSchemeChanged); });
        }
        return m_desktopScheme->scheme();
    });
}

void QtToolkit::applyLook(const Look& look) {
    onUi([&] {
        m_look = look;
        paintLook();
    });
}

// Works with or without a main window: the application is painted in either case, and loadWindow()
// calls this again once there are an editor and grids to paint. Until applyLook() has been called
// it changes nothing.
void QtToolkit::paintLook() {
    if (!m_look) {
        return;
    }
    paintApplication(m_look->theme);
    if (m_main != nullptr) {
        m_main->代码编辑框->applyLook(*m_look);
        m_main->grid(Grid::Notebooks)->setTheme(m_look->theme);
        m_main->grid(Grid::Notes)->setTheme(m_look->theme);
    }
}

std::optional<Settings> QtToolkit::editSettings(const Settings& current) {
    return onUi([&] { return runSettingsWindow(m_main, current); });
}

std::vector<ScreenArea> QtToolkit::screenAreas() {
    return onUi([&] {
        std::vector<ScreenArea> areas;
        for (const QScreen* screen : QGuiApplication::screens()) {
            // This leaves out space the desktop keeps for itself, such as a task bar. Screens
            // share one coordinate plane, so one to the left of the main screen has a negative x.
            const QRect r = screen->availableGeometry();
            areas.push_back({r.x(), r.y(), r.width(), r.height()});
        }
        return areas;
    });
}

void QtToolkit::placeMainWindow(const WindowPlace& place) {
    onUi([&] {
        // Kept even when the window is open already; without a window, loadWindow() applies it and
        // mainWindowPlace() gives it back.
        m_windowPlace = place;
        if (m_main != nullptr) {
            applyWindowPlace();
            if (place.maximised) {
                m_main->showMaximized();
            }
        }
    });
}

// Sets only the normal place. The callers maximise afterwards, so this is the place the window
// returns to when it is restored.
void QtToolkit::applyWindowPlace() {
    if (!m_windowPlace || m_main == nullptr) {
        return;
    }
    // Left and top are the frame's, as geometry() gives them; the size is the inside's.
    m_main->move(m_windowPlace->left, m_windowPlace->top);
    m_main->resize(m_windowPlace->width, m_windowPlace->height);
}

WindowPlace QtToolkit::mainWindowPlace() {
    return onUi([&] {
        WindowPlace place;
        if (m_main == nullptr) {
            // Before the window is loaded the answer is the place last set for it, or a default
            // one if none was set.
            return m_windowPlace.value_or(place);
        }
        place.maximised = m_main->isMaximized();
        if (place.maximised) {
            // The place it comes back to: the inside's place less the frame's offset.
            const QRect normal = m_main->normalGeometry();
            // normalGeometry() is the inside's place, but applyWindowPlace() moves the frame. With
            // an inside at 108, 130 and an offset of 8, 30 the result is 100, 100; without the
            // subtraction the window would drift by the offset at each save and restore.
            const QPoint frameOffset = m_main->geometry().topLeft() - m_main->pos();
            place.left = normal.x() - frameOffset.x();
            place.top = normal.y() - frameOffset.y();
            place.width = normal.width();
            place.height = normal.height();
        } else {
            place.left = m_main->x();
            place.top = m_main->y();
            place.width = m_main->width();
            place.height = m_main->height();
        }
        return place;
    });
}

Pane QtToolkit::focusedPane() {
    return onUi([&] {
        const QWidget* focus = QApplication::focusWidget();
        if (m_main == nullptr || focus == nullptr) {
            return Pane::None;
        }
        // isAncestorOf() is false for the widget itself, so the editor is compared directly as
        // well. Focus in another window or control gives None.
        if (focus == m_main->代码编辑框 || m_main->代码编辑框->isAncestorOf(focus)) {
            return Pane::Editor;
        }
        return m_main->外形框_视图->isAncestorOf(focus) ? Pane::Preview : Pane::None;
    });
}

}  // namespace nivra
