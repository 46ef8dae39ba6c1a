#pragma once

// What the handler tests run against: the fake toolkit, fresh shared state, a service client
// talking to the stand-in service, a navigation bar and a preview whose scripts the fake web
// engine records, and a temporary folder of the test's own. HandlerHarness is the parts alone,
// for tests that install the handlers they test (the document lists, the session, the backup,
// the whole program); EditingHarness adds the editor page's handlers, signed in.
//
// Every test that ends its harness also checks that no worker thread called a dialog: the
// program's workers ask the writer through the UI thread.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app_context.h"
#include "app/app_state.h"
#include "app/main_window_events.h"
#include "app/preview_page.h"
#include "browser/browser_view.h"
#include "editing/editing_handlers.h"
#include "fakes/engine/simulated_window_system.h"
#include "fakes/toolkit/fake_toolkit.h"
#include "service_client/service_client.h"
#include "support/stand_in_server.h"
#include "support/temp_dir.h"

namespace nivra::test {

// Program text (GBK) of a UTF-8 literal.
std::string gbk(std::string_view utf8);

class HandlerHarness {
public:
    explicit HandlerHarness(const StandInServer& standIn);
    // Ends the toolkit (joining its threads) before the state and the client go.
    virtual ~HandlerHarness();
    HandlerHarness(const HandlerHarness&) = delete;
    HandlerHarness& operator=(const HandlerHarness&) = delete;

    FakeToolkit& toolkit() { return *m_toolkit; }
    AppState& state() { return m_state; }
    ServiceClient& service() { return m_service; }
    AppContext& context() { return m_context; }
    MainWindowEvents& events() { return m_events; }
    PreviewPage& previewPage() { return m_previewPage; }
    // A temporary folder of the harness's own, removed after everything else.
    const std::filesystem::path& files() const { return m_files.path(); }

    // Pumps until no started thread runs and nothing is queued any more.
    void settle();

    // Scripts run in the navigation bar so far (since clearNavScripts), as program text, in
    // order.
    std::vector<std::string> navScripts() const;
    // Forgets what the navigation bar was asked so far.
    void clearNavScripts();
    // The texts of the status messages among them, lasting ones (msgKeep) included.
    std::vector<std::string> statuses() const;
    // The scripts run in the preview so far, as program text.
    std::vector<std::string> previewScripts() const;
    // The preview's page loads and scripts so far, in order: "load <file>" or the script.
    std::vector<std::string> previewCalls() const;

    // Grid contents, for comparing whole columns.
    std::vector<std::string> gridColumn(Grid grid, int column, int firstRow = 0);

protected:
    // Ends the toolkit, joining its threads (the destructor does it too).
    void stop();

private:
    std::vector<std::string> scriptsOf(const BrowserView& view) const;

    TempDir m_files;
    MainWindowEvents m_events;
    AppState m_state;
    ServiceClient m_service;
    SimulatedWindowSystem m_windows;
    BrowserView m_nav;
    BrowserView m_preview;
    std::unique_ptr<FakeToolkit> m_toolkit;
    PreviewPage m_previewPage;
    AppContext m_context;
    std::size_t m_scriptsSeen = 0;
};

struct OpenedNote {
    std::string id;
    std::string notebookId;
    std::string title;         // UTF-8
    std::string content;       // UTF-8
    std::string counter = {};  // the service's counter as the list gave it ("" unknown)
};

// The editor page's handlers installed (with the shell's close confirmation in front of them),
// signed in as kWriter, the editor page shown; the stand-in's data is the test's to set.
class EditingHarness : public HandlerHarness {
public:
    // Drafts go below `draftsFolder` (by default a folder in files()).
    explicit EditingHarness(StandInServer& standIn, std::string draftsFolder = {});
    ~EditingHarness() override;

    EditingHandlers& editing() { return *m_editing; }

    // Opens the note as the document lists do (the state and texts openInEditor leaves), but
    // on the page shown now; then lets the editor's update run.
    void openNote(const OpenedNote& note);
    // Replaces the editor's text as typing would, and lets the update run.
    void edit(std::string_view utf8);
    // Whether the open note's editor text and title box hold changes the service has not
    // accepted.
    bool unsaved();

private:
    std::shared_ptr<EditingHandlers> m_editing;
};

// One stand-in service for the whole test program, started on first use.
StandInServer& standIn();

// A stand-in data document with one user (kWriter, nickname kWriterNickname), notebooks with the
// given names (ids 101, 102, ...) and, for each notebook, the given number of notes (ids
// notebookId * 100 + 1, ...; titles "<notebook name>-<n>", content "内容 <id>", counter 2n).
nlohmann::json writerData(const std::vector<std::string>& notebookNames,
                          const std::vector<int>& noteCounts);

// writerData's user with notebooks 日记 (101) and 工作 (102): notes 10101 (kNoteA, counter 2)
// and 10102 (笔记 B, counter 5) in 101, note 10201 (笔记 C, counter 9) in 102.
nlohmann::json writerNotes();
inline const OpenedNote kNoteA{"10101", "101", "笔记 A", "第一行\n第二行", "2"};

// The PUT requests of note saves the stand-in received, in order.
std::vector<RecordedRequest> savesReceived(StandInServer& standIn);
// The stored content (UTF-8) of a note.
std::string storedContent(StandInServer& standIn, int noteId);

// The middle of grid row `index` (the heading row is index 0), relative to an unscrolled grid.
inline int yOfRow(int index) {
    return index * kGridRowHeight + kGridRowHeight / 2;
}

inline constexpr const char* kWriter = "writer";
inline constexpr const char* kWriterNickname = "写作者";  // UTF-8

}  // namespace nivra::test
