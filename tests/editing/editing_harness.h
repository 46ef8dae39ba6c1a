#pragma once

// What the editor page's handler tests run against: the fake toolkit with the editor page
// shown, fresh shared state, a service client signed in to the stand-in service, the
// navigation bar and the preview recorded by the fake web engine, and the editing handlers
// installed (with the shell's close confirmation in front of them).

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

struct OpenedNote {
    std::string id;
    std::string notebookId;
    std::string title;    // UTF-8
    std::string content;  // UTF-8
    std::string counter = {};  // the service's counter as the list gave it ("" unknown)
};

class EditingHarness {
public:
    // Signs in as kWriter; the stand-in's data is the test's to set. Drafts go below
    // `draftsFolder` (by default a fresh temporary folder of the harness's own).
    explicit EditingHarness(StandInServer& standIn, std::string draftsFolder = {});
    ~EditingHarness();  // ends the toolkit (joining its threads) first
    EditingHarness(const EditingHarness&) = delete;
    EditingHarness& operator=(const EditingHarness&) = delete;

    FakeToolkit& toolkit() { return *m_toolkit; }
    MainWindowEvents& events() { return m_events; }
    const std::filesystem::path& files() const { return m_files.path(); }
    AppState& state() { return m_state; }
    AppContext& context() { return m_context; }
    EditingHandlers& editing() { return *m_editing; }
    PreviewPage& previewPage() { return m_previewPage; }

    // Opens the note as the document lists do: the open note and the menu targets, the title
    // box, the editor's text; then lets the editor's update run.
    void openNote(const OpenedNote& note);
    // Replaces the editor's text as typing would, and lets the update run.
    void edit(std::string_view utf8);

    // Whether the open note's editor text and title box hold changes the service has not
    // accepted.
    bool unsaved();

    // Pumps until no started thread runs and nothing is queued any more.
    void settle();

    // Status texts (program text) shown in the navigation bar so far, in order; lasting ones
    // (msgKeep) among them.
    std::vector<std::string> statuses() const;
    // The scripts run in the preview so far, as program text.
    std::vector<std::string> previewScripts() const;
    // The preview's page loads and scripts so far, in order: "load <file>" or the script.
    std::vector<std::string> previewCalls() const;
    std::vector<std::string> navScripts() const;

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
    std::shared_ptr<EditingHandlers> m_editing;
};

// One user (kWriter) with notebooks 101 and 102: notes 10101 (counter 2) and 10102 in 101,
// note 10201 in 102.
nlohmann::json writerNotes();
inline const OpenedNote kNoteA{"10101", "101", "笔记 A", "第一行\n第二行", "2"};

// The PUT requests of note saves the stand-in received, in order.
// The stand-in every test of a test program shares (started once, on first use).
StandInServer& standIn();

std::vector<RecordedRequest> savesReceived(StandInServer& standIn);
// The stored content (UTF-8) of a note.
std::string storedContent(StandInServer& standIn, int noteId);

inline constexpr const char* kWriter = "writer";

}  // namespace nivra::test
