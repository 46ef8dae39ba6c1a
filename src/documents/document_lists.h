#pragma once

// The notebook and note grids of page 1: loading them from the service, the row under the
// pointer, hover and selection colours, the menu targets of a right click, and opening a note
// in the editor.
//
// Threads: the event routines run on the UI thread. The loaders and the reading of a note's
// content run on worker threads started through the toolkit; they reach the grids only
// through the toolkit. When loads overlap, the newest request wins: a loader whose request is
// no longer the newest writes nothing.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/controls.h"
#include "service_client/service_lists.h"

namespace nivra {

struct AppContext;
struct MainWindowEvents;

inline constexpr Colour kRowWhite = 0xFFFFFF;
inline constexpr Colour kRowHighlight = 0xC0C0C0;

// A row of the note grid: the note's entry in its list, the counter as the grid keeps it.
struct NoteEntry {
    std::string id;
    std::string title;
    std::string autosaveControl;
    std::string notebookId;  // the notebook whose list gave the note
};

class DocumentLists : public std::enable_shared_from_this<DocumentLists> {
public:
    // The context must outlive the object and every thread it starts.
    static std::shared_ptr<DocumentLists> create(AppContext& context);

    // --- Loading (any thread) ------------------------------------------------------------
    // Starts the notebook list loader on a worker thread.
    void startNotebookLoader();
    // The notebook list loader itself, on the calling thread (a worker: it waits for the
    // service).
    void loadNotebooks();

    // --- Events of 高级表格_文集 (UI thread); y relative to the grid ----------------------
    void notebookPointerMoved(int y);
    void notebookClicked(int y);
    void notebookRightReleased(int y);
    // Chooses the notebook in row number `row` (the one a click at its middle would give):
    // paints it as selected and starts the note list loader for it. Also used to reload the
    // notes of the notebook chosen last.
    void chooseNotebook(int row);
    void reloadNotes();
    // UI thread, after a note was created in the shown notebook: reloads its notes and opens the
    // new note as a click on its row would (saving the open note first). The new note is
    // `noteId`, or when the service named no id, the listed note titled `title` that was not
    // listed before.
    void reloadNotesAndOpen(std::string noteId, std::string title);

    // --- Events of 高级表格_文档 (UI thread) --------------------------------------------
    void notePointerMoved(int y);
    void noteClicked(int y);
    void noteRightReleased(int y);
    // UI thread: opens the note as a click on its row does (its text read from the service,
    // the open note's unsaved changes saved first; the open note itself only shows the editor
    // page). `opened` runs on the UI thread once the note is the one in the editor.
    void openNote(NoteEntry note, std::function<void()> opened = {});

    // Runs on the UI thread before a newly read note replaces the editor's content (the editing
    // module saves the open note's unsaved changes there). false keeps the open note.
    void setBeforeOpeningNote(std::function<bool()> hook) { m_beforeOpening = std::move(hook); }

    // UI thread, at sign-out: both grids back to their headings only, no row chosen, hovered or
    // targeted by a menu, and the loads and openings still under way for the old account write
    // nothing when they end.
    void forgetAccount();
    // Any thread, once the service deleted the notebook: no row stays chosen, no command targets
    // it, and its notes leave the note grid if they are shown.
    void notebookDeleted(const std::string& notebookId);
    // The notebook whose notes the note grid shows; "" for none or for all notebooks.
    std::string shownNotebookId();

private:
    explicit DocumentLists(AppContext& context) : m_context(context) {}

    // Requests of one kind of load: a loader whose request is no longer the newest when its
    // list arrives on the UI thread writes nothing.
    struct Loads {
        std::atomic<std::uint64_t> newest{0};
    };

    void loadNotes(std::uint64_t request, std::string notebookId, std::string notebookName,
                   bool allNotebooks);
    // UI thread: a load's list into its grid, unless a newer load was asked for meanwhile.
    void showNotebooks(std::uint64_t request, const std::vector<ListedNotebook>& entries);
    void showNotes(std::uint64_t request, const std::vector<NoteEntry>& entries,
                   const std::string& heading, const std::string& notebookId);
    // True when the note went into the editor.
    bool finishOpening(std::uint64_t request, const NoteEntry& note,
                       const std::optional<std::string>& content);
    void paintRow(Grid grid, int row, Colour colour);
    int rowUnderPointer(Grid grid, int y);
    std::string notebookOfShownNote(int row, const std::string& noteId);
    std::string newlyListedNote(const std::vector<NoteEntry>& entries);
    void clickListedNote(const std::string& noteId);

    // A note to open once the note load `request` has listed it.
    struct PendingOpening {
        std::uint64_t request = 0;
        std::string noteId;
        std::string title;
        std::vector<std::string> knownIds;  // listed before it was created
    };

    AppContext& m_context;
    Loads m_notebookLoads;
    Loads m_noteLoads;
    std::atomic<std::uint64_t> m_newestOpening{0};
    std::function<bool()> m_beforeOpening;

    std::mutex m_shownMutex;              // guards m_shownNotes and m_shownNotebookId
    std::vector<NoteEntry> m_shownNotes;  // the notes the note grid shows, in row order
    std::string m_shownNotebookId;        // their notebook; "" for all notebooks or none
    PendingOpening m_pendingOpening;      // guarded by m_shownMutex
};

// Fills the grid events of both grids. Returns the lists' object for the other modules (the
// session starts the notebook loader, the commands reload the grids).
std::shared_ptr<DocumentLists> installDocumentLists(AppContext& context, MainWindowEvents& events);

}  // namespace nivra
