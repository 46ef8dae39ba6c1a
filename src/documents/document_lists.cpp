/*
 * Fills the notebook and note grids from the service and turns pointer positions into row colours,
 * menu targets and opened notes. A load takes a number from a counter, reads on a worker and posts
 * its result to the UI thread, where it is dropped if the counter has moved on. Choosing a
 * notebook row starts a note load; clicking a note row reads the ids in the grid's hidden columns
 * and starts an opening, which has a counter of its own. m_shownNotes mirrors the note rows under
 * m_shownMutex, and that mutex must be released before calling any method that takes it again.
 */
#include "documents/document_lists.h"

#include <algorithm>

#include <utility>

#include "app/app_context.h"
#include "app/app_state.h"
#include "app/app_texts.h"
#include "app/main_window_events.h"
#include "app/open_document.h"
#include "app/page_bridge.h"
#include "app/toolkit.h"
#include "documents/grid_rows.h"
#include "documents/program_texts.h"
#include "service_client/service_client.h"
#include "text/conversions.h"

namespace nivra {

std::shared_ptr<DocumentLists> DocumentLists::create(AppContext& context) {
    return std::shared_ptr<DocumentLists>(new DocumentLists(context));
}

// ---- loaders ----------------------------------------------------------------------------------

void DocumentLists::startNotebookLoader() {
    m_context.toolkit.startThread([self = shared_from_this()] { self->loadNotebooks(); });
}

void DocumentLists::loadNotebooks() {
    Toolkit& toolkit = m_context.toolkit;
    // Numbered before the service is asked, so the order of asking decides, not the order of
    // answers. If loads 4 and 5 overlap and 5 answers first, 4 arrives later, finds newest at 5
    // and is dropped.
    const std::uint64_t request = ++m_notebookLoads.newest;
    std::vector<ListedNotebook> entries;
    {
        BusyCursor busy(toolkit);
        entries = m_context.service.listNotebooks().entries;
    }

    // The grid is written whole on the UI thread, so the rows of two loads never interleave.
    toolkit.postToUiThread([self = shared_from_this(), request, entries = std::move(entries)] {
        self->showNotebooks(request, entries);
    });
}

void DocumentLists::showNotebooks(std::uint64_t request,
                                  const std::vector<ListedNotebook>& entries) {
    if (request != m_notebookLoads.newest) {
        return;  // a newer load writes the grid
    }
    Toolkit& toolkit = m_context.toolkit;
    toolkit.gridClear(Grid::Notebooks);
    // Column 1 holds the ids at width 0: hidden from the user, but read back by clicks and right
    // clicks.
    toolkit.gridSetColumnWidth(Grid::Notebooks, 1, 0);
    toolkit.gridSetRowCount(Grid::Notebooks, notebookGridRows(entries.size()));
    toolkit.gridSetCell(Grid::Notebooks, 0, 0, app_texts::kNotebookHeading);
    // This row gets no id in column 1; chooseNotebook recognises it by its position instead.
    toolkit.gridSetCell(Grid::Notebooks, kAllNotebooksRow, 0, app_texts::kAllNotebooksEntry);
    int row = kFirstNotebookRow;
    for (const auto& entry : entries) {
        toolkit.gridSetCell(Grid::Notebooks, row, 0, entry.name);
        toolkit.gridSetCell(Grid::Notebooks, row, 1, entry.id);
        ++row;
    }
}

std::string DocumentLists::shownNotebookId() {
    // Locked because notebookDeleted may clear the id from a worker; the caller gets a copy.
    std::lock_guard lock(m_shownMutex);
    return m_shownNotebookId;
}

// Raising the note counter first makes note loads under way stale, so a list read before the
// deletion cannot bring the deleted notes back.
void DocumentLists::notebookDeleted(const std::string& notebookId) {
    // The notebook rows move up once the list is read again: no row stays chosen.
    ++m_noteLoads.newest;
    m_context.state.update([&](AppFields& fields) {
        fields.notebookSelectedRow = 0;
        fields.notebookHoverRow = 0;
        // Another notebook may have been right-clicked while the request ran; that target is kept.
        if (fields.currentNotebookId == notebookId) {
            fields.currentNotebookId.clear();
        }
    });
    bool showsIt = false;
    {
        std::lock_guard lock(m_shownMutex);
        // The second test covers the view of all notebooks, where the shown id is empty. If it
        // lists notes of A and B and A is deleted, the whole list is emptied, B's notes included,
        // until a notebook is chosen again.
        showsIt = m_shownNotebookId == notebookId ||
                  std::any_of(m_shownNotes.begin(), m_shownNotes.end(),
                              [&](const NoteEntry& note) { return note.notebookId == notebookId; });
        if (showsIt) {
            m_shownNotes.clear();
            m_shownNotebookId.clear();
        }
    }
    if (showsIt) {
        Toolkit& toolkit = m_context.toolkit;
        m_context.state.update([](AppFields& fields) {
            fields.noteSelectedRow = 0;
            fields.noteHoverRow = 0;
            fields.currentNoteId.clear();
        });
        toolkit.gridClear(Grid::Notes);
        toolkit.gridSetColumnWidth(Grid::Notes, 1, 0);
        toolkit.gridSetColumnWidth(Grid::Notes, 2, 0);
        toolkit.gridSetRowCount(Grid::Notes, noteGridRows(0));
        toolkit.gridSetCell(Grid::Notes, 0, 0, app_texts::kNoteListHeading);
    }
}

void DocumentLists::forgetAccount() {
    // The counters go up before anything is cleared. Results are delivered on the UI thread, where
    // this runs, so none can slip in between, and those that come later find their number
    // outdated. A pending opening needs no reset either: its load number can never be the newest
    // again.
    ++m_notebookLoads.newest;
    ++m_noteLoads.newest;
    ++m_newestOpening;
    m_context.state.update([](AppFields& fields) {
        fields.notebookSelectedRow = 0;
        fields.notebookHoverRow = 0;
        fields.noteSelectedRow = 0;
        fields.noteHoverRow = 0;
        fields.currentNotebookId.clear();
        fields.currentNoteId.clear();
    });
    {
        std::lock_guard lock(m_shownMutex);
        m_shownNotes.clear();
        m_shownNotebookId.clear();
    }
    Toolkit& toolkit = m_context.toolkit;
    toolkit.gridClear(Grid::Notebooks);
    toolkit.gridSetColumnWidth(Grid::Notebooks, 1, 0);
    toolkit.gridSetRowCount(Grid::Notebooks, notebookGridRows(0));
    toolkit.gridSetCell(Grid::Notebooks, 0, 0, app_texts::kNotebookHeading);
    toolkit.gridSetCell(Grid::Notebooks, kAllNotebooksRow, 0, app_texts::kAllNotebooksEntry);
    toolkit.gridClear(Grid::Notes);
    toolkit.gridSetColumnWidth(Grid::Notes, 1, 0);
    toolkit.gridSetColumnWidth(Grid::Notes, 2, 0);
    toolkit.gridSetRowCount(Grid::Notes, noteGridRows(0));
    toolkit.gridSetCell(Grid::Notes, 0, 0, app_texts::kNoteListHeading);
}

void DocumentLists::loadNotes(std::uint64_t request, std::string notebookId,
                              std::string notebookName, bool allNotebooks) {
    Toolkit& toolkit = m_context.toolkit;
    ServiceClient& service = m_context.service;
    // Reads the counter afresh at each call, so a newer choice is noticed in the middle of a long
    // load.
    const auto superseded = [&] { return request != m_noteLoads.newest; };

    std::vector<NoteEntry> entries;
    {
        BusyCursor busy(toolkit);
        const auto appendNotes = [&](const std::string& id) {
            for (ListedNote& note : service.listNotes(id).entries) {
                // The grid keeps the counter as text; "" for none, as for an unknown counter.
                std::string counter = note.counter ? std::to_string(*note.counter) : std::string();
                entries.push_back({std::move(note.id), std::move(note.title), std::move(counter),
                                   std::move(note.notebookId)});
            }
        };
        if (allNotebooks) {
            // Asks for the notebooks again instead of reading the grid, then sends one request per
            // notebook, so the notes appear grouped in notebook order.
            for (const ListedNotebook& notebook : service.listNotebooks().entries) {
                // Tested before each request: an outdated load stops after the request it is
                // waiting for and posts nothing.
                if (superseded()) {
                    return;
                }
                if (!notebook.id.empty()) {
                    appendNotes(notebook.id);
                }
            }
        } else {
            appendNotes(notebookId);
        }
    }

    // The heading and the shown id travel with the entries, so the grid and the record of what it
    // shows change together. The id is empty for all notebooks, which keeps newNote from picking
    // one.
    toolkit.postToUiThread([self = shared_from_this(), request, entries = std::move(entries),
                            heading = allNotebooks ? std::string(texts::kAllNotesHeading)
                                                   : noteListHeading(notebookName),
                            shownNotebookId = allNotebooks ? std::string() : notebookId] {
        self->showNotes(request, entries, heading, shownNotebookId);
    });
}

void DocumentLists::showNotes(std::uint64_t request, const std::vector<NoteEntry>& entries,
                              const std::string& heading, const std::string& notebookId) {
    if (request != m_noteLoads.newest) {
        return;  // a newer load writes the grid
    }
    Toolkit& toolkit = m_context.toolkit;
    toolkit.gridClear(Grid::Notes);
    toolkit.gridSetColumnWidth(Grid::Notes, 1, 0);
    toolkit.gridSetColumnWidth(Grid::Notes, 2, 0);
    toolkit.gridSetRowCount(Grid::Notes, noteGridRows(entries.size()));
    toolkit.gridSetCell(Grid::Notes, 0, 0, heading);
    {
        // Replaced together with the grid's rows: entry i belongs to grid row kFirstNoteRow + i,
        // and notebookOfShownNote and clickListedNote rely on that.
        std::lock_guard lock(m_shownMutex);
        m_shownNotes = entries;
        m_shownNotebookId = notebookId;
    }
    int row = kFirstNoteRow;
    for (const auto& entry : entries) {
        toolkit.gridSetCell(Grid::Notes, row, 0, entry.title);
        toolkit.gridSetCell(Grid::Notes, row, 1, entry.id);
        toolkit.gridSetCell(Grid::Notes, row, 2, entry.autosaveControl);
        ++row;
    }
    std::string toOpen;
    {
        std::lock_guard lock(m_shownMutex);
        // Only the load started for the new note opens it. The default request 0 matches nothing,
        // because load numbers start at 1. The entry is cleared once used, so the note opens once.
        if (m_pendingOpening.request == request) {
            toOpen = newlyListedNote(entries);
            m_pendingOpening = {};
        }
    }
    // Outside the lock, because clickListedNote takes m_shownMutex itself and std::mutex cannot be
    // locked twice by one thread.
    if (!toOpen.empty()) {
        clickListedNote(toOpen);
    }
}

// Caller holds m_shownMutex.
std::string DocumentLists::newlyListedNote(const std::vector<NoteEntry>& entries) {
    // The service's id is preferred. Without one, the ids known before serve to rule out older
    // notes of the same title: with a and b known and a, b, c listed, only c can be the new note.
    const PendingOpening& pending = m_pendingOpening;
    const NoteEntry* found = pending.noteId.empty()
                                 ? newlyListed(entries, pending.knownIds, pending.title)
                                 : findListed(entries, pending.noteId);
    return found != nullptr ? found->id : std::string();
}

void DocumentLists::reloadNotesAndOpen(std::string noteId, std::string title) {
    // Copied before the reload, since showNotes will replace m_shownNotes with a list that already
    // holds the new note.
    std::vector<std::string> knownIds;
    {
        std::lock_guard lock(m_shownMutex);
        for (const auto& entry : m_shownNotes) {
            knownIds.push_back(entry.id);
        }
    }
    const std::uint64_t before = m_noteLoads.newest;
    reloadNotes();
    // reloadNotes does not report whether it started a load, so the counter tells: 7 staying 7
    // means none was started, 7 becoming 8 means the opening must wait for load 8.
    if (m_noteLoads.newest == before) {
        return;  // no notebook chosen: nothing reloads
    }
    std::lock_guard lock(m_shownMutex);
    // Setting this after the load has started is not too late: its result is shown on the UI
    // thread, which is still busy here.
    m_pendingOpening = {m_noteLoads.newest, std::move(noteId), std::move(title),
                        std::move(knownIds)};
}

// Opens the note through the grid's own click, so it is chosen, painted and opened exactly as
// the writer's click would, the open note's unsaved changes saved first.
void DocumentLists::clickListedNote(const std::string& noteId) {
    int index = -1;
    {
        std::lock_guard lock(m_shownMutex);
        if (const NoteEntry* shown = findListed(m_shownNotes, noteId)) {
            // The pointer leads into the vector's contiguous storage, so the difference is the
            // note's position in the list.
            index = static_cast<int>(shown - m_shownNotes.data());
        }
    }
    if (index < 0) {
        return;  // a newer load replaced the list meanwhile
    }
    const int rowNumber = kFirstNoteRow + index + 1;
    // Aims at the middle of the row, the reverse of rowUnderPointer. For row number 3 this is two
    // and a half row heights, less the scroll offset, because y is measured from the visible top
    // of the grid.
    const int y = (rowNumber - 1) * kGridRowHeight + kGridRowHeight / 2 -
                  m_context.toolkit.gridScrollOffset(Grid::Notes);
    noteClicked(y);
}

// ---- rows and colours -------------------------------------------------------------------------

int DocumentLists::rowUnderPointer(Grid grid, int y) {
    return rowAtY(y, m_context.toolkit.gridScrollOffset(grid));
}

// Row numbers below 1 designate no grid row: nothing is painted.
void DocumentLists::paintRow(Grid grid, int row, Colour colour) {
    if (row >= 1) {
        // Row numbers count from 1 and grid rows from 0, so row number 3 paints grid row 2. Only
        // column 0 is painted, as the other columns have no width.
        m_context.toolkit.gridSetBackground(grid, row - 1, 0, row - 1, 0, colour);
    }
}

void DocumentLists::notebookPointerMoved(int y) {
    AppState& state = m_context.state;
    // Entering this grid is what ends the hover in the other one, so its hovered row turns white
    // here.
    paintRow(Grid::Notes, state.noteHoverRow(), kRowWhite);
    const int row = rowUnderPointer(Grid::Notebooks, y);
    // The selected row keeps its highlight and never becomes the hover row; otherwise the next
    // move would paint it white.
    if (row < 1 || row == state.notebookSelectedRow()) {
        return;
    }
    // White first, then the highlight: while the pointer stays within one row both calls hit that
    // row, and the last one must win.
    paintRow(Grid::Notebooks, state.notebookHoverRow(), kRowWhite);
    paintRow(Grid::Notebooks, row, kRowHighlight);
    state.setNotebookHoverRow(row);
}

void DocumentLists::notePointerMoved(int y) {
    AppState& state = m_context.state;
    paintRow(Grid::Notebooks, state.notebookHoverRow(), kRowWhite);
    const int row = rowUnderPointer(Grid::Notes, y);
    // The same rule as in the notebook grid: a selected note is not taken as hovered.
    if (row < 1 || row == state.noteSelectedRow()) {
        return;
    }
    paintRow(Grid::Notes, state.noteHoverRow(), kRowWhite);
    paintRow(Grid::Notes, row, kRowHighlight);
    state.setNoteHoverRow(row);
}

// ---- choosing a notebook ----------------------------------------------------------------------

void DocumentLists::notebookClicked(int y) {
    chooseNotebook(rowUnderPointer(Grid::Notebooks, y));
}

void DocumentLists::reloadNotes() {
    // Goes by the row number alone and reads the id from the grid again, so a number below 1 means
    // that nothing reloads.
    chooseNotebook(m_context.state.notebookSelectedRow());
}

void DocumentLists::chooseNotebook(int row) {
    if (row < 1) {
        return;
    }
    Toolkit& toolkit = m_context.toolkit;
    AppState& state = m_context.state;
    // The old row is whitened before the new one is highlighted, because a reload chooses the same
    // row again and must leave it highlighted.
    paintRow(Grid::Notebooks, state.notebookSelectedRow(), kRowWhite);
    // The hover row is reset since it is usually the row just clicked; left in place, the next
    // pointer move would wipe the selection colour.
    state.update([row](AppFields& fields) {
        fields.notebookSelectedRow = row;
        fields.notebookHoverRow = 0;
    });
    paintRow(Grid::Notebooks, row, kRowHighlight);

    const int gridRow = row - 1;
    const bool allNotebooks = gridRow == kAllNotebooksRow;
    std::string id = toolkit.gridGetText(Grid::Notebooks, gridRow, 1);
    // The row is already painted and recorded as selected here, but the notes on screen and the
    // current notebook stay as they were.
    if (id.empty() && !allNotebooks) {
        return;  // the heading row or an empty row
    }
    std::string name = toolkit.gridGetText(Grid::Notebooks, gridRow, 0);
    state.setCurrentNotebookId(id);
    // Taken on the UI thread rather than in the worker, so loads are numbered in the order of the
    // clicks, whichever thread runs first.
    const std::uint64_t request = ++m_noteLoads.newest;
    toolkit.startThread([self = shared_from_this(), request, id = std::move(id),
                         name = std::move(name),
                         allNotebooks] { self->loadNotes(request, id, name, allNotebooks); });
}

// ---- opening a note ---------------------------------------------------------------------------

std::string DocumentLists::notebookOfShownNote(int row, const std::string& noteId) {
    std::lock_guard lock(m_shownMutex);
    const int index = row - 1 - kFirstNoteRow;
    // The id is compared as well as the range, because a worker may have emptied the list after
    // the click read its row from the grid. The result is then empty and noteClicked falls back to
    // the current notebook.
    if (index >= 0 && index < static_cast<int>(m_shownNotes.size()) &&
        m_shownNotes[static_cast<std::size_t>(index)].id == noteId) {
        return m_shownNotes[static_cast<std::size_t>(index)].notebookId;
    }
    return {};
}

void DocumentLists::noteClicked(int y) {
    Toolkit& toolkit = m_context.toolkit;
    AppState& state = m_context.state;
    const int row = rowUnderPointer(Grid::Notes, y);
    if (row < 1) {
        return;
    }
    paintRow(Grid::Notes, state.noteSelectedRow(), kRowWhite);
    state.update([row](AppFields& fields) {
        fields.noteSelectedRow = row;
        fields.noteHoverRow = 0;
    });
    paintRow(Grid::Notes, row, kRowHighlight);

    std::string id = toolkit.gridGetText(Grid::Notes, row - 1, 1);
    // The heading or an empty row: it is selected, but the open note stays.
    if (id.empty()) {
        return;
    }
    std::string title = toolkit.gridGetText(Grid::Notes, row - 1, 0);
    std::string counter = toolkit.gridGetText(Grid::Notes, row - 1, 2);
    std::string notebookId = notebookOfShownNote(row, id);
    if (notebookId.empty()) {
        notebookId = state.currentNotebookId();
    }
    openNote({std::move(id), std::move(title), std::move(counter), std::move(notebookId)});
}

void DocumentLists::openNote(NoteEntry note, std::function<void()> opened) {
    Toolkit& toolkit = m_context.toolkit;
    // The open note: the editor holds its newest text, which an older copy from the service
    // must never replace. Its unsaved changes are saved first, as before switching.
    if (note.id == m_context.state.openNoteId()) {
        // Without a hook the page changes at once. If the hook returns false, the page stays and
        // opened is not called.
        if (!m_beforeOpening || m_beforeOpening()) {
            toolkit.setCurrentPage(kEditorPage);
            if (opened) {
                opened();
            }
        }
        return;
    }
    // The content is read on a worker; the editor changes back on the UI thread, and only
    // for the newest of overlapping requests.
    const std::uint64_t request = ++m_newestOpening;
    // Begun here and ended in the posted result, since the wait outlasts this function and a
    // scoped BusyCursor would end too early.
    toolkit.beginBusy();
    toolkit.startThread(
        [self = shared_from_this(), request, note = std::move(note), opened = std::move(opened)] {
            auto content = self->m_context.service.getNoteContent(note.id);
            self->m_context.toolkit.postToUiThread(
                [self, request, note, opened, content = std::move(content)] {
                    // Comes before finishOpening and its early returns, so outdated and failed
                    // openings end their busy state too.
                    self->m_context.toolkit.endBusy();
                    if (self->finishOpening(request, note, content) && opened) {
                        opened();
                    }
                });
        });
}

bool DocumentLists::finishOpening(std::uint64_t request, const NoteEntry& note,
                                  const std::optional<std::string>& content) {
    const std::string& noteId = note.id;
    const std::string& title = note.title;
    // Tested before the content, so an outdated opening that failed shows no error over the newer
    // one.
    if (request != m_newestOpening) {
        return false;
    }
    if (!content) {
        // The editor keeps its text and the open note, so no save overwrites the real note.
        showStatus(m_context, texts::kOpenFailed);
        return false;
    }
    // The hook may wait for a save while events flow; a newer opening may start meanwhile.
    if (m_beforeOpening && (!m_beforeOpening() || request != m_newestOpening)) {
        // The editor is still untouched at this point, so the open note stays open with its text.
        return false;
    }
    // Reached only with content read, the hook content and the request still the newest. The text
    // is converted from GBK before it goes to the editor.
    openInEditor(m_context, OpenDocument::note(noteId, note.notebookId, note.autosaveControl),
                 title, gbkToUtf8(*content));
    return true;
}

// ---- context menus ----------------------------------------------------------------------------

void DocumentLists::notebookRightReleased(int y) {
    const int row = rowUnderPointer(Grid::Notebooks, y);
    if (row < 1) {
        return;
    }
    // Stored even when the row has no id: the empty value replaces an earlier target, so a delete
    // chosen from this menu refuses instead of hitting the notebook clicked before. It is set
    // before the menu opens because the menu's commands read it from the state.
    m_context.state.setCurrentNotebookId(
        m_context.toolkit.gridGetText(Grid::Notebooks, row - 1, 1));
    m_context.toolkit.popupMenu(Menu::Notebook);
}

void DocumentLists::noteRightReleased(int y) {
    const int row = rowUnderPointer(Grid::Notes, y);
    if (row < 1) {
        return;
    }
    // Sets only the menu's target; the selected row and the note in the editor do not change.
    m_context.state.setCurrentNoteId(m_context.toolkit.gridGetText(Grid::Notes, row - 1, 1));
    m_context.toolkit.popupMenu(Menu::Note);
}

std::shared_ptr<DocumentLists> installDocumentLists(AppContext& context, MainWindowEvents& events) {
    // The handlers share ownership of the lists, so the object lives as long as the events hold
    // them. They pass on only y, since a row is found by height alone.
    auto lists = DocumentLists::create(context);
    events.notebookGrid.pointerMoved = [lists](int, int y, KeyState) {
        lists->notebookPointerMoved(y);
    };
    events.notebookGrid.clicked = [lists](int, int y) { lists->notebookClicked(y); };
    events.notebookGrid.rightButtonReleased = [lists](int, int y, KeyState) {
        lists->notebookRightReleased(y);
    };
    events.noteGrid.pointerMoved = [lists](int, int y, KeyState) { lists->notePointerMoved(y); };
    events.noteGrid.clicked = [lists](int, int y) { lists->noteClicked(y); };
    events.noteGrid.rightButtonReleased = [lists](int, int y, KeyState) {
        lists->noteRightReleased(y);
    };
    return lists;
}

}  // namespace nivra
