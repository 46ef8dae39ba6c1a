/*
 * Stands in for the program's windows, dialogs, editor, timers and web view in tests: the
 * program's calls change or read plain members, and the test's calls raise the matching events in
 * m_events. The thread that constructs the object is its UI thread; work from other threads enters
 * m_queue through onUi or post and runs when that thread pumps, so a test has to keep pumping
 * while workers run. m_mutex guards the shared state and is released before a handler is called,
 * so handlers can call back in. Dialogs return at once with answers queued beforehand, and time is
 * a counter that advanceTime moves.
 */
#include "fakes/toolkit/fake_toolkit.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "text/utf8.h"

namespace nivra {

namespace {

// Colour of a fresh cell, and also the answer gridBackground gives for a cell outside the grid.
constexpr Colour kWhite = 0xFFFFFF;
constexpr int kNavigationOther = 5;  // kind reported for navigations the program starts

// Turns the enum value into a position in a control's stored geometry. The enum has to count in
// the order in which the constructor fills the array: left, top, width, height.
int index(Geometry property) {
    return static_cast<int>(property);
}

// The words appear in setGeometry's log lines, so a changed spelling breaks tests that compare the
// log. A value outside the enum gives an empty string.
const char* geometryName(Geometry property) {
    switch (property) {
        case Geometry::Left:
            return "Left";
        case Geometry::Top:
            return "Top";
        case Geometry::Width:
            return "Width";
        case Geometry::Height:
            return "Height";
    }
    return "";
}

const char* gridName(Grid grid) {
    return grid == Grid::Notebooks ? "Notebooks" : "Notes";
}

// The result can be longer than one byte, so callers advance the caret by its size and not by one.
std::string utf8Of(int code) {
    std::string out;
    appendUtf8(out, static_cast<char32_t>(code));
    return out;
}

}  // namespace

// Remembers the constructing thread as the UI thread, so the object must be built on the thread
// that will later pump events. Geometry starts from the design of the controls, and both grids
// start empty at their design size.
FakeToolkit::FakeToolkit(MainWindowEvents& events)
    : m_events(events), m_uiThread(std::this_thread::get_id()) {
    for (int i = 0; i < kControlCount; ++i) {
        auto control = static_cast<Control>(i);
        const ControlDesign& d = designOf(control);
        // The values must stand in the order that index() expects, or geometry() would return,
        // say, a height for a width.
        m_geometry[control] = {d.left, d.top, d.width, d.height};
    }
    resetGrid(m_grids[0], Grid::Notebooks);
    resetGrid(m_grids[1], Grid::Notes);
}

// Shuts down in three steps: refuse new work and drop what is queued, wake the workers that wait
// in onUi, then join the threads. Queued items and pending timers are discarded without being run.
FakeToolkit::~FakeToolkit() {
    std::multimap<long long, std::function<void()>> timers;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_queue.clear();
        // The routines are moved to a local map, so they and whatever they captured are destroyed
        // after the lock is released and the threads are joined.
        timers.swap(m_timers);
    }
    // A worker blocked in onUi waits for an item that was just dropped. This wakes it to see
    // m_stopping; without it the join below would never end.
    m_changed.notify_all();
    for (;;) {
        std::thread next;
        {
            std::lock_guard lock(m_mutex);
            // A thread that was moved out or already joined is no longer joinable, so each pass
            // finds another one. The search restarts every time because a worker may have started
            // a further thread in the meantime.
            auto it = std::find_if(m_threads.begin(), m_threads.end(),
                                   [](const std::thread& t) { return t.joinable(); });
            if (it == m_threads.end()) {
                break;
            }
            next = std::move(*it);
        }
        // Joined without the lock, because the ending thread takes m_mutex itself to lower
        // m_runningThreads.
        next.join();
    }
}

// ---- plumbing -------------------------------------------------------------------------------

bool FakeToolkit::onUi(const std::function<void()>& fn) {
    // On the UI thread the function runs at once, ahead of anything still queued, and even while
    // stopping. On another thread it is queued and the caller blocks until the UI thread has run
    // it. The result is false only when the function was not completed because the toolkit is
    // being destroyed.
    if (onUiThread()) {
        fn();
        return true;
    }
    // Shared between the waiting caller and the queued item, so the flag outlives whichever of
    // them ends first.
    auto done = std::make_shared<bool>(false);
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping) {
            return false;
        }
        // fn is captured by reference, which works because the caller stays in this method until
        // the item has run or has been dropped.
        m_queue.push_back({[this, &fn, done] {
            fn();
            // Taken after fn() has returned, since fn locks the same mutex in most callers.
            // Setting the flag under the lock keeps the waiting thread from missing the change.
            std::lock_guard inner(m_mutex);
            *done = true;
        }});
    }
    m_changed.notify_all();
    std::unique_lock lock(m_mutex);
    // runOne notifies after each item, and the destructor notifies after setting m_stopping;
    // either one ends this wait.
    m_changed.wait(lock, [&] { return *done || m_stopping; });
    return *done;
}

bool FakeToolkit::runOnUiThread(const std::function<void()>& routine) {
    return onUi(routine);
}

// Records a dialog that was requested from a worker. It has to be called before onUi, because
// inside onUi the code already runs on the UI thread and the origin is lost.
void FakeToolkit::noteDialogThread(std::string_view dialog) {
    if (!onUiThread()) {
        std::lock_guard lock(m_mutex);
        m_dialogsFromWorkers.emplace_back(dialog);
    }
}

std::vector<std::string> FakeToolkit::dialogsFromWorkers() const {
    std::lock_guard lock(m_mutex);
    return m_dialogsFromWorkers;
}

// Appends work without waiting for it. Items run in the order they were posted; once the
// destructor has begun, new ones are silently dropped.
void FakeToolkit::post(std::function<void()> fn) {
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping) {
            return;
        }
        m_queue.push_back({std::move(fn)});
    }
    m_changed.notify_all();
}

// Runs the oldest queued item on the calling thread and returns false if there was none. onUi
// relies on that caller being the UI thread.
bool FakeToolkit::runOne() {
    Item item;
    {
        std::lock_guard lock(m_mutex);
        if (m_queue.empty()) {
            return false;
        }
        // The item leaves the queue and the lock is released before it runs, so it can post more
        // work or pump events again itself.
        item = std::move(m_queue.front());
        m_queue.pop_front();
    }
    item.run();
    // Wakes a worker whose onUi item has just finished.
    m_changed.notify_all();
    return true;
}

// Also runs items that are posted while it is running, so it returns only when it finds the queue
// empty. An item that always posts another would keep it here forever.
void FakeToolkit::processEvents() {
    while (runOne()) {
    }
}

// Alternates between running events and asking pred, which is called without the lock and at least
// once, even with a zero timeout. The deadline is checked between rounds, so a slow event can
// overrun it.
bool FakeToolkit::pumpUntil(const std::function<bool()>& pred, Clock::duration timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        processEvents();
        if (pred()) {
            return true;
        }
        if (Clock::now() >= deadline) {
            return false;
        }
        std::unique_lock lock(m_mutex);
        // Woken by queued work or an ended thread; the slice also lets pred() see changes
        // made outside the fake (a server, another object).
        m_changed.wait_for(lock, std::chrono::milliseconds(5), [&] { return !m_queue.empty(); });
    }
}

// Pumps events while it waits, because a worker may be blocked in onUi until the UI thread runs
// its item. Returns false if threads are still running at the timeout. The threads are not joined
// here; the destructor does that.
bool FakeToolkit::waitForThreads(Clock::duration timeout) {
    return pumpUntil(
        [this] {
            std::lock_guard lock(m_mutex);
            return m_runningThreads == 0;
        },
        timeout);
}

int FakeToolkit::threadsStarted() const {
    std::lock_guard lock(m_mutex);
    return m_threadsStarted;
}

// Takes the lock itself, so it is for callers that do not hold it. Code already under the lock
// pushes to m_log directly.
void FakeToolkit::logLine(std::string line) {
    std::lock_guard lock(m_mutex);
    m_log.push_back(std::move(line));
}

// ---- windows and properties -------------------------------------------------------------------

void FakeToolkit::loadWindow(Window window) {
    // Records the request in m_loaded and the log in every case, then raises the window's creation
    // events unless the window was loaded before.
    onUi([&] {
        bool alreadyOpen = false;
        {
            std::lock_guard lock(m_mutex);
            // Counted before this request is added, or each window would look already open. The
            // main window is exempt, so loading it again raises its events again.
            alreadyOpen =
                std::count(m_loaded.begin(), m_loaded.end(), window) > 0 && window != Window::Main;
            m_loaded.push_back(window);
            m_log.push_back("loadWindow " + std::to_string(static_cast<int>(window)));
            if (window == Window::Main) {
                m_mainOpen = true;
            }
        }
        if (alreadyOpen) {
            return;
        }
        if (window == Window::Main) {
            // The order matters to handlers: created comes first, then the first size report.
            deliver(m_events.created);
            deliver(m_events.sizeChanged);
        } else if (window == Window::About) {
            deliver(m_events.aboutCreated);
        }
    });
}

// This getter shows the pattern of the others that use onUi: the value is read on the UI thread,
// and a worker waits for its turn behind queued work. If the toolkit is stopping, the initial
// value of the local is returned.
int FakeToolkit::geometry(Control control, Geometry property) {
    int result = 0;
    onUi([&] {
        std::lock_guard lock(m_mutex);
        result = m_geometry[control][index(property)];
    });
    return result;
}

// Stores and logs the value but raises no sizeChanged, even for the main window; resizeMainWindow
// is the call that raises it.
void FakeToolkit::setGeometry(Control control, Geometry property, int value) {
    onUi([&] {
        std::lock_guard lock(m_mutex);
        m_geometry[control][index(property)] = value;
        m_log.push_back("setGeometry " + std::string(controlName(control)) + " " +
                        geometryName(property) + " " + std::to_string(value));
    });
}

bool FakeToolkit::disabled(Control control) {
    bool result = false;
    onUi([&] {
        std::lock_guard lock(m_mutex);
        result = m_disabled[control];
    });
    return result;
}

void FakeToolkit::setDisabled(Control control, bool disabled) {
    onUi([&] {
        std::lock_guard lock(m_mutex);
        m_disabled[control] = disabled;
        m_log.push_back("setDisabled " + std::string(controlName(control)) + " " +
                        (disabled ? "1" : "0"));
    });
}

std::string FakeToolkit::text(Control control) {
    std::string result;
    onUi([&] {
        std::lock_guard lock(m_mutex);
        result = m_texts[control];
    });
    return result;
}

// Writes the text and logs it without raising titleEdited. It also works on a read-only title,
// because that flag only stops editTitle.
void FakeToolkit::setText(Control control, std::string_view text) {
    onUi([&] {
        std::lock_guard lock(m_mutex);
        m_texts[control] = std::string(text);
        m_log.push_back("setText " + std::string(controlName(control)) + " " + std::string(text));
    });
}

std::string FakeToolkit::signInAddress() {
    std::string result;
    onUi([&] {
        std::lock_guard lock(m_mutex);
        result = m_signInAddress;
    });
    return result;
}

// Stores the address at once but reports the navigation through the queue, so a caller on the UI
// thread gets control back before signInBeforeNavigation is raised. Each write is also kept in
// m_addressWrites.
void FakeToolkit::setSignInAddress(std::string_view address) {
    onUi([&] {
        // An owned copy, because the posted event runs after the caller's string_view may have
        // ended.
        std::string target(address);
        {
            std::lock_guard lock(m_mutex);
            m_signInAddress = target;
            m_addressWrites.push_back(target);
            m_log.push_back("setSignInAddress " + target);
        }
        // The view reports the navigation later, from the event loop, as a web view does.
        post([this, target] {
            if (m_events.signInBeforeNavigation) {
                m_events.signInBeforeNavigation(kNavigationOther, target);
            }
        });
    });
}

std::string FakeToolkit::signInCookie() {
    std::string result;
    onUi([&] {
        std::lock_guard lock(m_mutex);
        result = m_signInCookie;
    });
    return result;
}

// Clears the cookie only; the sign-in address stays as it was.
void FakeToolkit::forgetSignIn() {
    onUi([&] {
        std::lock_guard lock(m_mutex);
        m_log.push_back("forgetSignIn");
        m_signInCookie.clear();
    });
}

int FakeToolkit::currentPage() {
    int result = 0;
    onUi([&] {
        std::lock_guard lock(m_mutex);
        result = m_page;
    });
    return result;
}

// The log line is written even when raisePageChange then ignores the request or a handler refuses
// it. Disabled tabs do not stop this call, only clickTab.
void FakeToolkit::setCurrentPage(int page) {
    onUi([&] {
        logLine("setCurrentPage " + std::to_string(page));
        raisePageChange(page);
    });
}

// Common path for page changes by the program and by clicks. pageAboutToChange is asked first,
// while m_page still holds the old page; then the page is stored and pageChanged is raised.
void FakeToolkit::raisePageChange(int page) {
    {
        std::lock_guard lock(m_mutex);
        // Valid pages run from 0 up to and including kEditorPage. A page outside that range, or
        // the one already shown, raises no event and is not recorded.
        if (page < 0 || page > kEditorPage || page == m_page) {
            return;
        }
    }
    if (m_events.pageAboutToChange) {
        std::optional<bool> answer = m_events.pageAboutToChange(page);
        // Only an explicit false refuses the change. A handler that returns no value lets it go
        // ahead.
        if (answer.has_value() && !*answer) {
            return;
        }
    }
    bool showUpdate = false;
    {
        std::lock_guard lock(m_mutex);
        m_page = page;
        m_pageChanges.push_back(page);
        // The editor reports changes made while it was hidden once it is shown again.
        if (page == kEditorPage && m_editorUpdatePending) {
            showUpdate = true;
        }
    }
    deliver(m_events.pageChanged);
    if (showUpdate) {
        // Posted after pageChanged, so that handler finishes before editorUpdated arrives.
        post([this] {
            {
                std::lock_guard lock(m_mutex);
                // The state may have changed while the item was queued. If the user left the page,
                // the update stays pending for the next visit; if the page was left and reopened,
                // two items exist and the second finds nothing pending.
                if (!m_editorUpdatePending || m_page != kEditorPage) {
                    return;
                }
                m_editorUpdatePending = false;
                ++m_editorUpdates;
            }
            deliver(m_events.editorUpdated);
        });
    }
}

// Returns the test's override if one was set. Otherwise it returns the address of the control's
// own element in m_handles, which is non-null and differs between controls.
NativeHandle FakeToolkit::controlHandle(Control control) {
    std::lock_guard lock(m_mutex);
    if (auto it = m_handleOverrides.find(control); it != m_handleOverrides.end()) {
        return it->second;
    }
    return reinterpret_cast<NativeHandle>(&m_handles[static_cast<std::size_t>(control)]);
}

void FakeToolkit::setControlHandle(Control control, NativeHandle handle) {
    std::lock_guard lock(m_mutex);
    m_handleOverrides[control] = handle;
}

// ---- grids ------------------------------------------------------------------------------------

void FakeToolkit::resetGrid(GridState& grid, Grid which) {
    // Sets the dimensions first, because the vectors below are sized from them. Cells lie row
    // after row in one vector, so a cell's index is row * columns + column. The lock is left to
    // the caller.
    grid.rows = kGridDesignRows;
    grid.columns = gridColumnCount(which);
    grid.cells.assign(static_cast<std::size_t>(grid.rows * grid.columns), std::string());
    grid.colours.assign(grid.cells.size(), kWhite);
    grid.widths.assign(static_cast<std::size_t>(grid.columns), kGridColumnWidth);
    grid.scroll = 0;
}

// Logged before the range check, so a write outside the grid shows up in the log although it
// changes nothing.
void FakeToolkit::gridSetCell(Grid grid, int row, int column, std::string_view text) {
    onUi([&] {
        std::lock_guard lock(m_mutex);
        m_log.push_back(std::string("gridSetCell ") + gridName(grid) + " " + std::to_string(row) +
                        " " + std::to_string(column) + " " + std::string(text));
        GridState& g = gridState(grid);
        if (row < 0 || column < 0 || row >= g.rows || column >= g.columns) {
            return;
        }
        g.cells[static_cast<std::size_t>(row * g.columns + column)] = std::string(text);
    });
}

// A cell outside the grid reads as an empty string, just like an empty cell.
std::string FakeToolkit::gridGetText(Grid grid, int row, int column) {
    std::string result;
    onUi([&] {
        std::lock_guard lock(m_mutex);
        const GridState& g = gridState(grid);
        if (row < 0 || column < 0 || row >= g.rows || column >= g.columns) {
            return;
        }
        result = g.cells[static_cast<std::size_t>(row * g.columns + column)];
    });
    return result;
}

// Colours a block with both corners included. A negative first corner or a reversed range is
// ignored as a whole, while a block that reaches past the last row or column is clipped. In a grid
// of 4 columns, row 1 with columns 2 to 9 colours cells 6 and 7. The log keeps the numbers as they
// were passed.
void FakeToolkit::gridSetBackground(Grid grid, int firstRow, int firstColumn, int lastRow,
                                    int lastColumn, Colour colour) {
    onUi([&] {
        std::lock_guard lock(m_mutex);
        m_log.push_back(std::string("gridSetBackground ") + gridName(grid) + " " +
                        std::to_string(firstRow) + " " + std::to_string(firstColumn) + " " +
                        std::to_string(lastRow) + " " + std::to_string(lastColumn) + " " +
                        std::to_string(colour));
        GridState& g = gridState(grid);
        if (firstRow < 0 || firstColumn < 0 || lastRow < firstRow || lastColumn < firstColumn) {
            return;
        }
        for (int r = firstRow; r <= std::min(lastRow, g.rows - 1); ++r) {
            for (int c = firstColumn; c <= std::min(lastColumn, g.columns - 1); ++c) {
                g.colours[static_cast<std::size_t>(r * g.columns + c)] = colour;
            }
        }
    });
}

void FakeToolkit::gridSetColumnWidth(Grid grid, int column, int width) {
    onUi([&] {
        std::lock_guard lock(m_mutex);
        m_log.push_back(std::string("gridSetColumnWidth ") + gridName(grid) + " " +
                        std::to_string(column) + " " + std::to_string(width));
        GridState& g = gridState(grid);
        if (column < 0 || column >= g.columns) {
            return;
        }
        g.widths[static_cast<std::size_t>(column)] = width;
    });
}

// Goes back to the design state completely: texts, row count, colours, column widths and scroll
// offset are all reset.
void FakeToolkit::gridClear(Grid grid) {
    onUi([&] {
        std::lock_guard lock(m_mutex);
        m_log.push_back(std::string("gridClear ") + gridName(grid));
        resetGrid(gridState(grid), grid);
    });
}

int FakeToolkit::gridRowCount(Grid grid) {
    int result = 0;
    onUi([&] {
        std::lock_guard lock(m_mutex);
        result = gridState(grid).rows;
    });
    return result;
}

// Never goes below kGridDesignRows, so gridRowCount can be larger than the number asked for.
void FakeToolkit::gridSetRowCount(Grid grid, int rows) {
    onUi([&] {
        std::lock_guard lock(m_mutex);
        m_log.push_back(std::string("gridSetRowCount ") + gridName(grid) + " " +
                        std::to_string(rows));
        GridState& g = gridState(grid);
        g.rows = std::max(rows, kGridDesignRows);
        // The column count does not change and cells are stored by row, so resizing keeps the
        // remaining rows in place. New rows are empty and white; rows cut off lose their content.
        g.cells.resize(static_cast<std::size_t>(g.rows * g.columns));
        g.colours.resize(g.cells.size(), kWhite);
    });
}

int FakeToolkit::gridScrollOffset(Grid grid) {
    int result = 0;
    onUi([&] {
        std::lock_guard lock(m_mutex);
        result = gridState(grid).scroll;
    });
    return result;
}

// Sets the offset as a user's scrolling would: nothing is logged or raised, and the value is not
// limited to the grid's height.
void FakeToolkit::setGridScrollOffset(Grid grid, int pixels) {
    std::lock_guard lock(m_mutex);
    gridState(grid).scroll = pixels;
}

// Lets a test read a colour back without going through the queue. Outside the grid the answer is
// white, which cannot be told from an uncoloured cell.
Colour FakeToolkit::gridBackground(Grid grid, int row, int column) const {
    std::lock_guard lock(m_mutex);
    const GridState& g = gridState(grid);
    if (row < 0 || column < 0 || row >= g.rows || column >= g.columns) {
        return kWhite;
    }
    return g.colours[static_cast<std::size_t>(row * g.columns + column)];
}

int FakeToolkit::gridColumnWidth(Grid grid, int column) const {
    std::lock_guard lock(m_mutex);
    const GridState& g = gridState(grid);
    if (column < 0 || column >= g.columns) {
        return 0;
    }
    return g.widths[static_cast<std::size_t>(column)];
}

// ---- editor -----------------------------------------------------------------------------------

void FakeToolkit::queueEditorUpdate() {
    // Schedules one editorUpdated event for any number of changes made before it is delivered.
    // m_editorUpdatePending stays set from the first change until the event goes out, and
    // m_editorUpdates counts the deliveries, not the changes.
    bool shown = false;
    {
        std::lock_guard lock(m_mutex);
        if (m_editorUpdatePending) {
            return;  // updates merge, as the editor's do
        }
        m_editorUpdatePending = true;
        shown = m_page == kEditorPage;
    }
    if (!shown) {
        return;  // reported when the editor page is shown
    }
    post([this] {
        {
            std::lock_guard lock(m_mutex);
            // The page can be left between posting and running. The flag then stays set, and
            // raisePageChange posts the report when the editor is shown again.
            if (!m_editorUpdatePending || m_page != kEditorPage) {
                return;
            }
            m_editorUpdatePending = false;
            ++m_editorUpdates;
        }
        deliver(m_events.editorUpdated);
    });
}

// Single path for text changes by the program and by typing. It saves the old text and caret for
// undo, drops the redo steps, stores the new text and queues an update. The lock must not be held
// by the caller, as it is taken here and in queueEditorUpdate.
void FakeToolkit::editorReplace(std::string text, std::size_t caret) {
    {
        std::lock_guard lock(m_mutex);
        m_undo.emplace_back(m_editorText, m_editorCaret);
        m_redo.clear();
        m_editorText = std::move(text);
        // The limit is the size of the new text, so the caret can never point past its end.
        // Setting the anchor as well removes the selection.
        m_editorCaret = m_editorAnchor = std::min(caret, m_editorText.size());
    }
    queueEditorUpdate();
}

std::string FakeToolkit::editorGetText() {
    std::string result;
    onUi([&] {
        std::lock_guard lock(m_mutex);
        result = m_editorText;
    });
    return result;
}

// Replaces the whole text and puts the caret at the start. The previous text can be brought back
// with editorUndo.
void FakeToolkit::editorSetText(std::string_view utf8) {
    onUi([&] {
        logLine("editorSetText " + std::string(utf8));
        editorReplace(std::string(utf8), 0);
    });
}

// Offsets are bytes. With "abcdef", start 1, length 2 and "XYZ", the text becomes "aXYZdef"; a
// caret at 5 moves to 5 - 2 + 3 = 6 and still stands before the "f", while a caret at 2 goes to 1.
void FakeToolkit::editorReplaceRange(std::size_t start, std::size_t length, std::string_view utf8) {
    onUi([&] {
        logLine("editorReplaceRange " + std::to_string(start) + " " + std::to_string(length) + " " +
                std::string(utf8));
        std::size_t caret = 0;
        std::string text;
        {
            std::lock_guard lock(m_mutex);
            caret = m_editorCaret;
            text = m_editorText;
        }
        // The start is limited first, since the limit for the length depends on it. A range that
        // begins past the end becomes an insertion at the end.
        start = std::min(start, text.size());
        length = std::min(length, text.size() - start);
        text.replace(start, length, utf8);
        // As Scintilla does: a caret after the range moves with the text, one inside it goes
        // to the range's start.
        if (caret >= start + length) {
            caret = caret - length + utf8.size();
        } else if (caret > start) {
            caret = start;
        }
        editorReplace(std::move(text), caret);
    });
}

// The handler gets a function for the bytes instead of the bytes. It holds its own copy, so it can
// be called later or more than once.
void FakeToolkit::pastePicture(std::string extension, std::string bytes) {
    if (m_events.editorPicturePasted) {
        m_events.editorPicturePasted({std::move(extension), [bytes] { return bytes; }});
    }
}

void FakeToolkit::dropFiles(std::vector<std::string> paths) {
    if (m_events.editorFilesDropped) {
        m_events.editorFilesDropped(paths);
    }
}

// Inserts at the caret and keeps any selected text, unlike typeCharacter, which replaces the
// selection. The insertion is one undo step.
void FakeToolkit::editorInsertAtCaret(std::string_view utf8) {
    onUi([&] {
        logLine("editorInsertAtCaret " + std::string(utf8));
        std::size_t caret = 0;
        std::string text;
        {
            std::lock_guard lock(m_mutex);
            caret = m_editorCaret;
            text = m_editorText;
        }
        text.insert(caret, utf8);
        editorReplace(std::move(text), caret + utf8.size());
        std::lock_guard lock(m_mutex);
        // Nothing stays selected: the caret ends after the text.
        m_editorAnchor = caret + utf8.size();
    });
}

// Moves the current state to the redo list and takes the newest undo entry. The call is logged
// even when there is nothing to undo, but then no update is queued. The saved state has no anchor,
// so the selection collapses to the caret.
void FakeToolkit::editorUndo() {
    onUi([&] {
        logLine("editorUndo");
        {
            std::lock_guard lock(m_mutex);
            if (m_undo.empty()) {
                return;
            }
            // Saved before the next line overwrites the text, or editorRedo would bring back the
            // wrong state.
            m_redo.emplace_back(m_editorText, m_editorCaret);
            std::tie(m_editorText, m_editorCaret) = m_undo.back();
            m_editorAnchor = m_editorCaret;
            m_undo.pop_back();
        }
        queueEditorUpdate();
    });
}

int FakeToolkit::editorTopLine() {
    std::lock_guard lock(m_mutex);
    return m_editorTopLine;
}

// Limits each end to the text separately and keeps their order, so the caret may come before the
// anchor. It queues no update and adds no undo step.
void FakeToolkit::editorSelect(std::size_t anchor, std::size_t caret) {
    onUi([&] {
        logLine("editorSelect " + std::to_string(anchor) + " " + std::to_string(caret));
        std::lock_guard lock(m_mutex);
        m_editorAnchor = std::min(anchor, m_editorText.size());
        m_editorCaret = std::min(caret, m_editorText.size());
    });
}

void FakeToolkit::setFindText(std::string_view utf8) {
    onUi([&] {
        logLine("setFindText " + std::string(utf8));
        std::lock_guard lock(m_mutex);
        m_findText = std::string(utf8);
    });
}

// Keeps the latest view only. typeSearch and clickSearchResult consult it to decide whether the
// user's action is possible.
void FakeToolkit::showSearch(const SearchView& view) {
    onUi([&] {
        std::lock_guard lock(m_mutex);
        m_searchView = view;
    });
}

void FakeToolkit::focusSearch() {
    onUi([&] {
        logLine("focusSearch");
        std::lock_guard lock(m_mutex);
        ++m_searchFocusCalls;
    });
}

std::size_t FakeToolkit::editorAnchor() const {
    std::lock_guard lock(m_mutex);
    return m_editorAnchor;
}

std::string FakeToolkit::findText() const {
    std::lock_guard lock(m_mutex);
    return m_findText;
}

SearchView FakeToolkit::searchView() const {
    std::lock_guard lock(m_mutex);
    return m_searchView;
}

std::string FakeToolkit::searchText() const {
    std::lock_guard lock(m_mutex);
    return m_searchText;
}

int FakeToolkit::searchFocusCalls() const {
    std::lock_guard lock(m_mutex);
    return m_searchFocusCalls;
}

// Scrolling counts as an editor update, so editorUpdated follows although the text is the same.
void FakeToolkit::scrollEditorTo(int line) {
    onUi([&] {
        {
            std::lock_guard lock(m_mutex);
            m_editorTopLine = line;
        }
        queueEditorUpdate();
    });
}

// Mirror of editorUndo: the current state goes back to the undo list. It does not use
// editorReplace, which would clear the redo steps that are left.
void FakeToolkit::editorRedo() {
    onUi([&] {
        logLine("editorRedo");
        {
            std::lock_guard lock(m_mutex);
            if (m_redo.empty()) {
                return;
            }
            m_undo.emplace_back(m_editorText, m_editorCaret);
            std::tie(m_editorText, m_editorCaret) = m_redo.back();
            m_editorAnchor = m_editorCaret;
            m_redo.pop_back();
        }
        queueEditorUpdate();
    });
}

// Types one character as the user would. The editorCharInput handler sees it first and can swallow
// it with an explicit false; otherwise it replaces the selection. With "hello", anchor 4 and caret
// 1, typing "X" gives "hXo" with the caret at 2.
void FakeToolkit::typeCharacter(int code) {
    if (m_events.editorCharInput) {
        std::optional<bool> answer = m_events.editorCharInput(code);
        if (answer.has_value() && !*answer) {
            return;
        }
    }
    std::string text;
    std::size_t from = 0;
    std::size_t to = 0;
    {
        std::lock_guard lock(m_mutex);
        // Read after the handler has answered, so changes it made to the text or the selection are
        // taken into account.
        text = m_editorText;
        from = std::min(m_editorAnchor, m_editorCaret);
        to = std::max(m_editorAnchor, m_editorCaret);
    }
    std::string typed = utf8Of(code);
    text.replace(from, to - from, typed);
    editorReplace(std::move(text), from + typed.size());
}

// Sets the selection from the test's side: same limits as editorSelect, but no log line and no
// wait for the UI thread.
void FakeToolkit::setEditorSelection(std::size_t anchor, std::size_t caret) {
    std::lock_guard lock(m_mutex);
    m_editorAnchor = std::min(anchor, m_editorText.size());
    m_editorCaret = std::min(caret, m_editorText.size());
}

std::size_t FakeToolkit::editorCaret() const {
    std::lock_guard lock(m_mutex);
    return m_editorCaret;
}

int FakeToolkit::editorUpdates() const {
    std::lock_guard lock(m_mutex);
    return m_editorUpdates;
}

// ---- dialogs ----------------------------------------------------------------------------------

MessageBoxAnswer FakeToolkit::messageBox(std::string_view message) {
    // Records the message and returns the oldest queued answer at once. With no answer queued, or
    // while the toolkit is stopping, the answer is No.
    noteDialogThread("messageBox");
    MessageBoxAnswer answer = MessageBoxAnswer::No;
    onUi([&] {
        std::lock_guard lock(m_mutex);
        m_messageBoxes.emplace_back(message);
        m_log.push_back("messageBox " + std::string(message));
        if (!m_messageAnswers.empty()) {
            answer = m_messageAnswers.front();
            m_messageAnswers.pop_front();
        }
    });
    return answer;
}

// Returns the next queued index, or -1 if the test has queued none. The index is not checked
// against the number of choices.
int FakeToolkit::choose(std::string_view message, const std::vector<std::string>& choices) {
    noteDialogThread("choose");
    int answer = -1;
    onUi([&] {
        std::lock_guard lock(m_mutex);
        m_choiceDialogs.push_back({std::string(message), choices});
        m_log.push_back("choose " + std::string(message));
        if (!m_choiceAnswers.empty()) {
            answer = m_choiceAnswers.front();
            m_choiceAnswers.pop_front();
        }
    });
    return answer;
}

void FakeToolkit::nextChoice(int index) {
    std::lock_guard lock(m_mutex);
    m_choiceAnswers.push_back(index);
}

std::vector<FakeToolkit::ChoiceCall> FakeToolkit::choiceDialogs() const {
    std::lock_guard lock(m_mutex);
    return m_choiceDialogs;
}

// An empty optional means the box was cancelled, which is also the result when no answer is
// queued. An accepted box with empty text gives an empty string instead.
std::optional<std::string> FakeToolkit::inputBox(std::string_view prompt, std::string_view title,
                                                 std::string_view initialText, Window owner) {
    noteDialogThread("inputBox");
    std::optional<std::string> answer;
    onUi([&] {
        std::lock_guard lock(m_mutex);
        m_inputBoxes.push_back(
            {std::string(prompt), std::string(title), std::string(initialText), owner});
        m_log.push_back("inputBox " + std::string(prompt));
        if (!m_inputAnswers.empty()) {
            answer = m_inputAnswers.front();
            m_inputAnswers.pop_front();
        }
    });
    return answer;
}

std::optional<std::string> FakeToolkit::chooseFile() {
    noteDialogThread("chooseFile");
    std::optional<std::string> answer;
    onUi([&] {
        std::lock_guard lock(m_mutex);
        ++m_chooseFileCalls;
        m_log.push_back("chooseFile");
        if (!m_fileAnswers.empty()) {
            answer = m_fileAnswers.front();
            m_fileAnswers.pop_front();
        }
    });
    return answer;
}

void FakeToolkit::copyToClipboard(std::string_view utf8) {
    onUi([&] {
        std::lock_guard lock(m_mutex);
        m_log.push_back("copyToClipboard " + std::string(utf8));
        m_clipboard = utf8;
    });
}

std::string FakeToolkit::clipboard() const {
    std::lock_guard lock(m_mutex);
    return m_clipboard;
}

// Has no separate sign for cancelling: an empty path is returned when no answer is queued.
std::string FakeToolkit::browseForFolder(std::string_view title, std::string_view startFolder) {
    noteDialogThread("browseForFolder");
    std::string answer;
    onUi([&] {
        std::lock_guard lock(m_mutex);
        m_folderTitles.emplace_back(title);
        m_folderStarts.emplace_back(startFolder);
        m_log.push_back("browseForFolder " + std::string(title));
        if (!m_folderAnswers.empty()) {
            answer = m_folderAnswers.front();
            m_folderAnswers.pop_front();
        }
    });
    return answer;
}

// Starts a fresh progress state with its counters at zero. While an unfinished one is showing, the
// call is logged but otherwise ignored, so the first title and cancel function stay in force. A
// finished one is replaced even if it was not closed.
void FakeToolkit::progressShow(std::string_view title, std::function<void()> onCancel) {
    onUi([&] {
        std::lock_guard lock(m_mutex);
        m_log.push_back("progressShow " + std::string(title));
        if (m_progress.shown && !m_progress.finished) {
            return;
        }
        m_progress = ProgressState{true, std::string(title), {}, 0, 0, std::nullopt, 0};
        m_progressCancel = std::move(onCancel);
    });
}

// Leaves no log line; tests see these calls through the counter in progress().
void FakeToolkit::progressUpdate(std::string_view text, int done, int total) {
    onUi([&] {
        std::lock_guard lock(m_mutex);
        m_progress.text = std::string(text);
        m_progress.done = done;
        m_progress.total = total;
        ++m_progress.updates;
    });
}

// Marks the work as done but leaves the window shown. From here on clickProgressButton closes it
// instead of cancelling.
void FakeToolkit::progressFinish(std::string_view text) {
    onUi([&] {
        std::lock_guard lock(m_mutex);
        m_log.push_back("progressFinish");
        m_progress.finished = std::string(text);
    });
}

FakeToolkit::ProgressState FakeToolkit::progress() const {
    std::lock_guard lock(m_mutex);
    return m_progress;
}

std::vector<std::string> FakeToolkit::folderStarts() const {
    std::lock_guard lock(m_mutex);
    return m_folderStarts;
}

// One button with two roles: it closes a finished progress window, and cancels one that is still
// running. Cancelling leaves the window shown until progressFinish and a second click.
void FakeToolkit::clickProgressButton() {
    std::function<void()> cancel;
    {
        std::lock_guard lock(m_mutex);
        if (!m_progress.shown) {
            return;
        }
        if (m_progress.finished) {
            m_progress.shown = false;
        } else {
            // Taking the function out means a second click does not cancel again.
            cancel = std::exchange(m_progressCancel, nullptr);
        }
    }
    if (cancel) {
        // Called without the lock, so it can use the toolkit, for instance to finish the progress.
        cancel();
    }
}

// Records the menu and, if the test queued a choice, posts it as an event. A caller on the UI
// thread therefore gets control back before the item's handler runs. Without a queued choice the
// menu counts as dismissed.
void FakeToolkit::popupMenu(Menu menu) {
    noteDialogThread("popupMenu");
    onUi([&] {
        std::optional<MenuItem> choice;
        {
            std::lock_guard lock(m_mutex);
            m_popupMenus.push_back(menu);
            m_log.push_back("popupMenu " + std::to_string(static_cast<int>(menu)));
            if (!m_menuChoices.empty()) {
                choice = m_menuChoices.front();
                m_menuChoices.pop_front();
            }
        }
        if (choice) {
            MenuItem item = *choice;
            post([this, item] { deliver(m_events.menuItemChosen(item)); });
        }
    });
}

void FakeToolkit::nextMessageBoxAnswer(MessageBoxAnswer answer) {
    std::lock_guard lock(m_mutex);
    m_messageAnswers.push_back(answer);
}

// With ok false the text is dropped and a cancelled box is queued. This lets a test cancel one box
// and still answer the next.
void FakeToolkit::nextInputBoxAnswer(bool ok, std::string text) {
    std::lock_guard lock(m_mutex);
    m_inputAnswers.push_back(ok ? std::optional<std::string>(std::move(text)) : std::nullopt);
}

void FakeToolkit::nextOpenFileAnswer(std::optional<std::string> path) {
    std::lock_guard lock(m_mutex);
    m_fileAnswers.push_back(std::move(path));
}

void FakeToolkit::nextFolderAnswer(std::string path) {
    std::lock_guard lock(m_mutex);
    m_folderAnswers.push_back(std::move(path));
}

void FakeToolkit::nextMenuChoice(MenuItem item) {
    std::lock_guard lock(m_mutex);
    m_menuChoices.push_back(item);
}

// The hook runs inside each later delay on the UI thread, where a test can change state in the
// middle of the program's waiting loop.
void FakeToolkit::setDelayHook(std::function<void(int milliseconds)> hook) {
    std::lock_guard lock(m_mutex);
    m_delayHook = std::move(hook);
}

void FakeToolkit::setSignInCookie(std::string cookie) {
    std::lock_guard lock(m_mutex);
    m_signInCookie = std::move(cookie);
}

void FakeToolkit::setRunDirectory(std::string directory) {
    std::lock_guard lock(m_mutex);
    m_runDirectory = std::move(directory);
}

// ---- threads, time, desktop -------------------------------------------------------------------

void FakeToolkit::delayProcessingEvents(int milliseconds) {
    // Records the delay without sleeping. On the UI thread it calls the test's hook and then runs
    // queued events; a worker returns right after the recording, as it must not run UI work.
    const bool ui = onUiThread();
    std::function<void(int)> hook;
    {
        std::lock_guard lock(m_mutex);
        m_delays.push_back({milliseconds, ui});
        m_log.push_back("delay " + std::to_string(milliseconds));
        if (ui) {
            // Copied under the lock and called after it is released, so the hook can use the
            // toolkit or replace itself.
            hook = m_delayHook;
        }
    }
    if (!ui) {
        return;
    }
    if (hook) {
        hook(milliseconds);
    }
    processEvents();
}

// Starts a real thread. The destructor joins it, so the routine must be able to end by itself,
// also when its onUi calls return false.
void FakeToolkit::startThread(std::function<void()> routine) {
    std::lock_guard lock(m_mutex);
    // Counted before the thread exists. If the thread counted itself, waitForThreads could see
    // zero and return before the routine had begun.
    ++m_runningThreads;
    ++m_threadsStarted;
    m_log.push_back("startThread");
    m_threads.emplace_back([this, routine = std::move(routine)] {
        routine();
        {
            std::lock_guard inner(m_mutex);
            --m_runningThreads;
        }
        // Lets a waiting pump wake up and look at the thread count again.
        m_changed.notify_all();
    });
}

void FakeToolkit::postToUiThread(std::function<void()> routine) {
    post(std::move(routine));
}

// Stores the routine under its due time on the fake clock; it runs only through advanceTime. A
// negative delay counts as 0, and routines with the same due time run in the order they were
// added.
void FakeToolkit::runLater(int milliseconds, std::function<void()> routine) {
    std::lock_guard lock(m_mutex);
    if (m_stopping) {
        return;
    }
    m_timers.emplace(m_fakeNow + std::max(milliseconds, 0), std::move(routine));
}

// Moves the fake clock forward and runs the timers that fall due, in order of time. A routine at
// 100 that sets itself again for 100 more runs at 100 and 200 during advanceTime(250); its next
// turn at 300 stays pending and the clock ends at 250. Call it on the UI thread, since it also
// runs queued events.
void FakeToolkit::advanceTime(int milliseconds) {
    const long long until = [&] {
        std::lock_guard lock(m_mutex);
        return m_fakeNow + milliseconds;
    }();
    for (;;) {
        std::function<void()> due;
        {
            std::lock_guard lock(m_mutex);
            auto first = m_timers.begin();
            if (first == m_timers.end() || first->first > until) {
                m_fakeNow = until;
                break;
            }
            // The clock stands at the timer's own time while its routine runs, so a runLater
            // inside it counts from there and not from the end of the step.
            m_fakeNow = first->first;
            due = std::move(first->second);
            m_timers.erase(first);
        }
        // Goes through the queue, so events posted earlier run before the timer's routine.
        post(std::move(due));
        processEvents();
    }
    // Runs what is still queued even when no timer was due.
    processEvents();
}

int FakeToolkit::pendingTimers() const {
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_timers.size());
}

void FakeToolkit::setUnsavedMark(bool shown) {
    onUi([&] {
        std::lock_guard lock(m_mutex);
        m_unsavedMark = shown;
        m_log.push_back(std::string("setUnsavedMark ") + (shown ? "1" : "0"));
    });
}

bool FakeToolkit::unsavedMarkShown() const {
    std::lock_guard lock(m_mutex);
    return m_unsavedMark;
}

// Types into the title as the user would: the text is stored before titleEdited is raised, so the
// handler reads the new one. It leaves no setText line in the log, which keeps the user's edits
// apart from the program's.
void FakeToolkit::editTitle(std::string_view text) {
    {
        std::lock_guard lock(m_mutex);
        if (m_titleReadOnly) {
            return;  // a read-only box takes no typing
        }
        m_texts[Control::TitleEdit] = std::string(text);
    }
    deliver(m_events.titleEdited);
}

bool FakeToolkit::onUiThread() {
    return std::this_thread::get_id() == m_uiThread;
}

// Calls may nest, and m_maxBusy keeps the deepest level. Two begins followed by two ends leave a
// depth of 0 and a maximum of 2.
void FakeToolkit::beginBusy() {
    std::lock_guard lock(m_mutex);
    ++m_busy;
    m_maxBusy = std::max(m_maxBusy, m_busy);
}

void FakeToolkit::endBusy() {
    std::lock_guard lock(m_mutex);
    --m_busy;
}

std::string FakeToolkit::runDirectory() {
    std::lock_guard lock(m_mutex);
    return m_runDirectory;
}

void FakeToolkit::openInSystemBrowser(std::string_view address) {
    onUi([&] {
        std::lock_guard lock(m_mutex);
        m_opened.emplace_back(address);
        m_log.push_back("openInSystemBrowser " + std::string(address));
    });
}

DesktopScheme FakeToolkit::desktopScheme() {
    DesktopScheme scheme = DesktopScheme::Unknown;
    onUi([&] {
        std::lock_guard lock(m_mutex);
        scheme = m_desktopScheme;
    });
    return scheme;
}

void FakeToolkit::applyLook(const Look& look) {
    onUi([&] {
        std::lock_guard lock(m_mutex);
        m_looks.push_back(look);
        m_log.push_back("applyLook");
    });
}

// Keeps the settings it was opened with and returns the next queued answer. An empty result means
// the window was cancelled.
std::optional<Settings> FakeToolkit::editSettings(const Settings& current) {
    std::optional<Settings> answer;
    onUi([&] {
        std::lock_guard lock(m_mutex);
        m_settingsWindows.push_back(current);
        if (!m_settingsAnswers.empty()) {
            answer = std::move(m_settingsAnswers.front());
            m_settingsAnswers.pop_front();
        }
    });
    return answer;
}

Pane FakeToolkit::focusedPane() {
    Pane pane = Pane::None;
    onUi([&] {
        std::lock_guard lock(m_mutex);
        pane = m_focusedPane;
    });
    return pane;
}

void FakeToolkit::nextSettingsAnswer(Settings settings) {
    std::lock_guard lock(m_mutex);
    m_settingsAnswers.push_back(std::move(settings));
}

void FakeToolkit::setFocusedPane(Pane pane) {
    std::lock_guard lock(m_mutex);
    m_focusedPane = pane;
}

std::vector<ScreenArea> FakeToolkit::screenAreas() {
    std::vector<ScreenArea> screens;
    onUi([&] {
        std::lock_guard lock(m_mutex);
        screens = m_screens;
    });
    return screens;
}

// Adds the place to m_placements and makes it current. moveMainWindow only does the latter, so
// windowPlacements lists the program's placements and not the user's moves.
void FakeToolkit::placeMainWindow(const WindowPlace& place) {
    onUi([&] {
        std::lock_guard lock(m_mutex);
        m_placements.push_back(place);
        m_windowPlace = place;
    });
}

WindowPlace FakeToolkit::mainWindowPlace() {
    WindowPlace place;
    onUi([&] {
        std::lock_guard lock(m_mutex);
        place = m_windowPlace;
    });
    return place;
}

void FakeToolkit::setScreens(std::vector<ScreenArea> screens) {
    std::lock_guard lock(m_mutex);
    m_screens = std::move(screens);
}

void FakeToolkit::moveMainWindow(const WindowPlace& place) {
    std::lock_guard lock(m_mutex);
    m_windowPlace = place;
}

// Reports the drag to the handler without storing it; the share is passed on as given.
void FakeToolkit::dragSplit(int editorShare, bool done) {
    if (m_events.splitDragged) {
        m_events.splitDragged(editorShare, done);
    }
}

std::vector<WindowPlace> FakeToolkit::windowPlacements() const {
    std::lock_guard lock(m_mutex);
    return m_placements;
}

std::vector<Look> FakeToolkit::looks() const {
    std::lock_guard lock(m_mutex);
    return m_looks;
}

std::vector<Settings> FakeToolkit::settingsWindows() const {
    std::lock_guard lock(m_mutex);
    return m_settingsWindows;
}

// ---- raising events ---------------------------------------------------------------------------

void FakeToolkit::switchDesktopScheme(DesktopScheme scheme) {
    {
        // Stored before the event, so a handler that asks desktopScheme gets the new value.
        std::lock_guard lock(m_mutex);
        m_desktopScheme = scheme;
    }
    deliver(m_events.desktopSchemeChanged);
}

void FakeToolkit::pressZoomKey(ZoomKey key) {
    if (m_events.zoomKey) {
        m_events.zoomKey(key);
    }
}

void FakeToolkit::pressSettingsKey() {
    deliver(m_events.settingsRequested);
}

// Acts as the user closing the main window. mayClose can refuse; without such a handler the window
// closes. If it is not open, the result is false and no event is raised.
bool FakeToolkit::requestClose() {
    {
        std::lock_guard lock(m_mutex);
        if (!m_mainOpen) {
            return false;
        }
    }
    bool close = m_events.mayClose ? m_events.mayClose() : true;
    if (close) {
        // Raised while m_mainOpen is still true, so the closing handler still finds the window
        // open.
        deliver(m_events.closing);
        std::lock_guard lock(m_mutex);
        m_mainOpen = false;
    }
    return close;
}

void FakeToolkit::resizeMainWindow(int width, int height) {
    {
        std::lock_guard lock(m_mutex);
        // Both sizes change under one lock before the event, so the handler never sees a new width
        // with an old height.
        m_geometry[Control::MainWindow][index(Geometry::Width)] = width;
        m_geometry[Control::MainWindow][index(Geometry::Height)] = height;
    }
    deliver(m_events.sizeChanged);
}

void FakeToolkit::clickTab(int page) {
    {
        std::lock_guard lock(m_mutex);
        if (m_disabled[Control::Tabs]) {
            return;  // a disabled control takes no clicks
        }
    }
    raisePageChange(page);
}

// A null slot means the control has no click event, and the click does nothing. Whether the button
// is disabled is not checked here.
void FakeToolkit::clickButton(Control button) {
    if (auto* slot = m_events.buttonClicked(button)) {
        deliver(*slot);
    }
}

void FakeToolkit::chooseMenuItem(MenuItem item) {
    deliver(m_events.menuItemChosen(item));
}

void FakeToolkit::clickGrid(Grid grid, int x, int y) {
    if (m_events.grid(grid).clicked) {
        m_events.grid(grid).clicked(x, y);
    }
}

void FakeToolkit::rightReleaseGrid(Grid grid, int x, int y) {
    if (m_events.grid(grid).rightButtonReleased) {
        m_events.grid(grid).rightButtonReleased(x, y, 0);
    }
}

void FakeToolkit::movePointerOverGrid(Grid grid, int x, int y) {
    if (m_events.grid(grid).pointerMoved) {
        m_events.grid(grid).pointerMoved(x, y, 0);
    }
}

// Acts as a navigation inside the web view. Unlike setSignInAddress it calls the handler directly,
// passes the caller's kind and adds nothing to m_addressWrites.
void FakeToolkit::navigateSignIn(std::string address, int kind) {
    {
        std::lock_guard lock(m_mutex);
        m_signInAddress = address;
    }
    if (m_events.signInBeforeNavigation) {
        m_events.signInBeforeNavigation(kind, address);
    }
}

// ---- records ----------------------------------------------------------------------------------

std::vector<Window> FakeToolkit::loadedWindows() const {
    // Like the other record getters it returns a copy, so the test can go through it without the
    // lock while workers add more. Repeated loads of a window appear repeatedly.
    std::lock_guard lock(m_mutex);
    return m_loaded;
}

bool FakeToolkit::mainWindowOpen() const {
    std::lock_guard lock(m_mutex);
    return m_mainOpen;
}

std::vector<std::string> FakeToolkit::messageBoxes() const {
    std::lock_guard lock(m_mutex);
    return m_messageBoxes;
}

std::vector<FakeToolkit::InputBoxCall> FakeToolkit::inputBoxes() const {
    std::lock_guard lock(m_mutex);
    return m_inputBoxes;
}

int FakeToolkit::chooseFileCalls() const {
    std::lock_guard lock(m_mutex);
    return m_chooseFileCalls;
}

std::vector<std::string> FakeToolkit::folderTitles() const {
    std::lock_guard lock(m_mutex);
    return m_folderTitles;
}

std::vector<Menu> FakeToolkit::popupMenus() const {
    std::lock_guard lock(m_mutex);
    return m_popupMenus;
}

std::vector<FakeToolkit::Delay> FakeToolkit::delays() const {
    std::lock_guard lock(m_mutex);
    return m_delays;
}

std::vector<std::string> FakeToolkit::openedInBrowser() const {
    std::lock_guard lock(m_mutex);
    return m_opened;
}

std::vector<std::string> FakeToolkit::signInAddressWrites() const {
    std::lock_guard lock(m_mutex);
    return m_addressWrites;
}

std::vector<int> FakeToolkit::pageChanges() const {
    std::lock_guard lock(m_mutex);
    return m_pageChanges;
}

int FakeToolkit::busyDepth() const {
    std::lock_guard lock(m_mutex);
    return m_busy;
}

int FakeToolkit::maxBusyDepth() const {
    std::lock_guard lock(m_mutex);
    return m_maxBusy;
}

std::vector<std::string> FakeToolkit::log() const {
    std::lock_guard lock(m_mutex);
    return m_log;
}

// Empties the log only; the separate records, such as messageBoxes or delays, keep their entries.
void FakeToolkit::clearLog() {
    std::lock_guard lock(m_mutex);
    m_log.clear();
}

}  // namespace nivra

namespace nivra {

std::optional<std::string> FakeToolkit::chooseTextFile() {
    noteDialogThread("chooseTextFile");
    std::optional<std::string> answer;
    onUi([&] {
        std::lock_guard lock(m_mutex);
        ++m_textFileDialogs;
        m_log.push_back("chooseTextFile");
        if (!m_textFileAnswers.empty()) {
            answer = m_textFileAnswers.front();
            m_textFileAnswers.pop_front();
        }
    });
    return answer;
}

// Uses the same answers and the same list of suggestions as chooseExportFile, so a test has to
// queue answers in the order in which both kinds of dialog open.
std::optional<std::string> FakeToolkit::chooseSaveFile(std::string_view suggested) {
    noteDialogThread("chooseSaveFile");
    std::optional<std::string> answer;
    onUi([&] {
        std::lock_guard lock(m_mutex);
        m_saveFileSuggestions.emplace_back(suggested);
        m_log.push_back("chooseSaveFile " + std::string(suggested));
        if (!m_saveFileAnswers.empty()) {
            answer = m_saveFileAnswers.front();
            m_saveFileAnswers.pop_front();
        }
    });
    return answer;
}

// Returns the chosen path and changes options in place. The options are recorded as they were
// shown, before a queued answer overwrites them.
std::optional<std::string> FakeToolkit::chooseExportFile(std::string_view suggested,
                                                         ExportOptions& options) {
    noteDialogThread("chooseExportFile");
    std::optional<std::string> answer;
    onUi([&] {
        std::lock_guard lock(m_mutex);
        m_saveFileSuggestions.emplace_back(suggested);
        m_exportOptionsShown.push_back(options);
        m_log.push_back("chooseExportFile " + std::string(suggested));
        if (!m_saveFileAnswers.empty()) {
            answer = m_saveFileAnswers.front();
            m_saveFileAnswers.pop_front();
        }
        if (!m_exportOptionAnswers.empty()) {
            // A cancelled dialog leaves the caller's options alone, but its queued options are
            // used up all the same. That keeps later option answers lined up with later dialogs.
            if (answer) {
                options = m_exportOptionAnswers.front();
            }
            m_exportOptionAnswers.pop_front();
        }
    });
    return answer;
}

void FakeToolkit::nextExportOptions(ExportOptions options) {
    std::lock_guard lock(m_mutex);
    m_exportOptionAnswers.push_back(options);
}

std::vector<ExportOptions> FakeToolkit::exportOptionsShown() const {
    std::lock_guard lock(m_mutex);
    return m_exportOptionsShown;
}

// Replaces the path watched before. An empty path ends the watching, because changeWatchedFile
// then raises nothing.
void FakeToolkit::watchFile(std::string_view path) {
    onUi([&] {
        std::lock_guard lock(m_mutex);
        m_watchedFile = std::string(path);
        m_log.push_back("watchFile " + m_watchedFile);
    });
}

// An empty result means the menu was dismissed, which is also what happens with no index queued.
// The index is not checked against the items.
std::optional<int> FakeToolkit::chooseFromMenu(const std::vector<std::string>& items) {
    noteDialogThread("chooseFromMenu");
    std::optional<int> answer;
    onUi([&] {
        std::lock_guard lock(m_mutex);
        m_choiceMenus.push_back(items);
        m_log.push_back("chooseFromMenu");
        if (!m_menuIndices.empty()) {
            answer = m_menuIndices.front();
            m_menuIndices.pop_front();
        }
    });
    return answer;
}

void FakeToolkit::setTitleReadOnly(bool readOnly) {
    onUi([&] {
        std::lock_guard lock(m_mutex);
        m_titleReadOnly = readOnly;
        m_log.push_back(std::string("setTitleReadOnly ") + (readOnly ? "1" : "0"));
    });
}

void FakeToolkit::nextTextFileAnswer(std::optional<std::string> path) {
    std::lock_guard lock(m_mutex);
    m_textFileAnswers.push_back(std::move(path));
}

void FakeToolkit::nextSaveFileAnswer(std::optional<std::string> path) {
    std::lock_guard lock(m_mutex);
    m_saveFileAnswers.push_back(std::move(path));
}

void FakeToolkit::nextMenuIndex(int index) {
    std::lock_guard lock(m_mutex);
    m_menuIndices.push_back(index);
}

void FakeToolkit::pressOpenFileKey() {
    deliver(m_events.openFileKey);
}

void FakeToolkit::pressSaveAsKey() {
    deliver(m_events.saveAsKey);
}

void FakeToolkit::pressSearchKey() {
    deliver(m_events.searchKey);
}

// Stores the text before searchEdited is raised, so a handler that calls searchText finds the new
// one.
void FakeToolkit::typeSearch(std::string_view utf8) {
    {
        std::lock_guard lock(m_mutex);
        if (!m_searchView.available) {
            return;  // a disabled box takes no typing
        }
        m_searchText = std::string(utf8);
    }
    if (m_events.searchEdited) {
        m_events.searchEdited(std::string(utf8));
    }
}

void FakeToolkit::pressSearchEnter() {
    deliver(m_events.searchSubmitted);
}

// Reacts only to a row in the view last passed to showSearch; a negative index or one past the
// last row is ignored. With 3 rows, the valid indices are 0 to 2.
void FakeToolkit::clickSearchResult(int index) {
    const bool shown = [&] {
        std::lock_guard lock(m_mutex);
        return index >= 0 && index < static_cast<int>(m_searchView.rows.size());
    }();
    if (shown && m_events.searchResultChosen) {
        m_events.searchResultChosen(index);
    }
}

// Acts as another program writing the watched file. It raises the event only and touches no file
// on disk.
void FakeToolkit::changeWatchedFile() {
    if (!watchedFile().empty()) {
        deliver(m_events.watchedFileChanged);
    }
}

bool FakeToolkit::titleReadOnly() const {
    std::lock_guard lock(m_mutex);
    return m_titleReadOnly;
}

std::string FakeToolkit::watchedFile() const {
    std::lock_guard lock(m_mutex);
    return m_watchedFile;
}

int FakeToolkit::textFileDialogs() const {
    std::lock_guard lock(m_mutex);
    return m_textFileDialogs;
}

std::vector<std::string> FakeToolkit::saveFileSuggestions() const {
    std::lock_guard lock(m_mutex);
    return m_saveFileSuggestions;
}

std::vector<std::vector<std::string>> FakeToolkit::choiceMenus() const {
    std::lock_guard lock(m_mutex);
    return m_choiceMenus;
}

}  // namespace nivra
