#include "support/handler_harness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <tuple>

#include "app/open_document.h"
#include "app/shell.h"
#include "fakes/engine/fake_engine.h"
#include "text/conversions.h"

namespace nivra::test {

using fake_engine::fakeEngine;

std::string gbk(std::string_view utf8) {
    return utf8ToGbk(utf8);
}

// Made at the first call and shared by every later one, so data and requests left by one test are
// still there for the next unless it resets them.
StandInServer& standIn() {
    static StandInServer server;
    return server;
}

HandlerHarness::HandlerHarness(const StandInServer& standIn)
    : m_service(ServiceAddresses{standIn.baseUrl(), standIn.uploadUrl()}),
      m_nav(m_windows),
      m_preview(m_windows),
      m_toolkit(std::make_unique<FakeToolkit>(m_events)),
      m_previewPage(*m_toolkit, m_preview),
      m_context{*m_toolkit, m_state, m_service, m_nav, m_previewPage} {
    // The engine's record is shared by the whole program, so it is emptied before this harness's
    // views make their calls; m_scriptsSeen starts at 0 and counts from there.
    fake_engine::FakeEngine::install();
    fakeEngine().reset();
    m_nav.createInWindow(0, true);
    // The preview is made by the first script sent to it, as a view without a host window.
    m_toolkit->setControlHandle(Control::PreviewFrame, 0);
}

HandlerHarness::~HandlerHarness() {
    // The body of the destructor runs before any member is destroyed, so the workers are joined
    // while the state, the client and the views are still alive.
    stop();
    // The preview was made without a host window, whose end would have ended it.
    m_preview.destroy();
}

// May be called twice: EditingHarness calls it first, and the base destructor's call then finds no
// toolkit and returns.
void HandlerHarness::stop() {
    if (!m_toolkit) {
        return;
    }
    // A worker asks the writer nothing itself (toolkit.h): it hands the question to the UI
    // thread. Checked for every test, whatever else it checks.
    const std::vector<std::string> fromWorkers = m_toolkit->dialogsFromWorkers();
    // EXPECT rather than ASSERT, because ASSERT would leave the function on a failure and skip the
    // reset below.
    EXPECT_EQ(fromWorkers, std::vector<std::string>{}) << "dialogs called from a worker thread";
    m_toolkit.reset();
}

// An event handled here may start another thread, whose end may queue more events. If the count
// goes from 1 to 2 during a round, another round follows; the loop ends after a round that started
// none.
void HandlerHarness::settle() {
    int started = 0;
    do {
        started = m_toolkit->threadsStarted();
        m_toolkit->waitForThreads();
        m_toolkit->processEvents();
    } while (m_toolkit->threadsStarted() != started);
}

std::vector<std::string> HandlerHarness::scriptsOf(const BrowserView& view) const {
    std::vector<std::string> scripts;
    for (const auto& call : fakeEngine().callsTo("wkeRunJSW")) {
        // The engine records the calls of both views together; the first argument, the view's
        // handle, tells them apart. The size is checked first because both arguments are read.
        if (call.arguments.size() >= 2 &&
            call.arguments[0].address == reinterpret_cast<std::uintptr_t>(view.getView())) {
            scripts.push_back(wideToGbk(std::u16string_view(call.arguments[1].wide)));
        }
    }
    return scripts;
}

// With 5 scripts recorded and 3 already seen, the last 2 are returned. The min keeps the erase
// within bounds when the record is shorter than m_scriptsSeen, as after a reset of the engine.
std::vector<std::string> HandlerHarness::navScripts() const {
    std::vector<std::string> scripts = scriptsOf(m_nav);
    scripts.erase(scripts.begin(), scripts.begin() + static_cast<std::ptrdiff_t>(
                                                         std::min(m_scriptsSeen, scripts.size())));
    return scripts;
}

// navScripts() holds only the unseen scripts, so adding its size brings the mark to the full
// count: 3 seen and 2 new make 5. The engine's record itself is untouched, so the preview's
// history stays.
void HandlerHarness::clearNavScripts() {
    m_scriptsSeen += navScripts().size();
}

std::vector<std::string> HandlerHarness::statuses() const {
    std::vector<std::string> texts;
    for (const auto& script : navScripts()) {
        for (const std::string_view call : {"msg('", "msgKeep('"}) {
            // The two prefixes differ at the fourth character, so a script yields at most one
            // text. For msg('saved'), 12 characters less 5 in front and 2 behind leave "saved".
            if (script.starts_with(call) && script.ends_with("')")) {
                texts.push_back(script.substr(call.size(), script.size() - call.size() - 2));
            }
        }
    }
    return texts;
}

std::vector<std::string> HandlerHarness::previewScripts() const {
    return scriptsOf(m_preview);
}

std::vector<std::string> HandlerHarness::previewCalls() const {
    std::vector<std::string> calls;
    // Without a view the handle is null, and calls recorded with a zero first argument would pass
    // for the preview's.
    if (m_preview.getView() == nullptr) {
        return calls;
    }
    for (const auto& call : fakeEngine().calls()) {
        if (call.arguments.size() < 2 ||
            call.arguments[0].address != reinterpret_cast<std::uintptr_t>(m_preview.getView())) {
            continue;
        }
        std::string text = wideToGbk(std::u16string_view(call.arguments[1].wide));
        // Recorded text may carry its terminating nulls, which would make comparisons with plain
        // literals fail.
        while (!text.empty() && text.back() == '\0') {
            text.pop_back();
        }
        if (call.function == "wkeLoadFileW") {
            calls.push_back("load " + text);
        } else if (call.function == "wkeRunJSW") {
            calls.push_back(text);
        }
    }
    return calls;
}

// A firstRow of 1 leaves out the heading row; one at or past the row count gives an empty list.
std::vector<std::string> HandlerHarness::gridColumn(Grid grid, int column, int firstRow) {
    std::vector<std::string> cells;
    const int rows = m_toolkit->gridRowCount(grid);
    for (int row = firstRow; row < rows; ++row) {
        cells.push_back(m_toolkit->gridGetText(grid, row, column));
    }
    return cells;
}

// ---- the editor page's handlers ----------------------------------------------------------------

EditingHarness::EditingHarness(StandInServer& standIn, std::string draftsFolder)
    : HandlerHarness(standIn) {
    service().setCookie(standIn.sessionCookie(kWriter));
    MainWindowEvents& events = this->events();
    // Set before the editing handlers are installed, so that they find the confirmation already
    // there. The lambda reads quitConfirmed when a close is asked for, not now, and its `this`
    // stays valid because a harness can be neither copied nor moved.
    events.mayClose = [this] { return confirmClose(toolkit(), this->events().quitConfirmed); };
    m_editing = installEditingHandlers(
        context(), events,
        draftsFolder.empty() ? (files() / "drafts").string() : std::move(draftsFolder),
        // Short pauses, so the tests' waits for drafts stay short.
        DraftJournal::Timing{std::chrono::milliseconds(5), std::chrono::milliseconds(20)});
    // The window is loaded only after the handlers are in place, so events raised by loading reach
    // them.
    toolkit().loadWindow(Window::Main);
    toolkit().setCurrentPage(kEditorPage);
}

// The base destructor would stop the toolkit too, but only after m_editing had been released;
// stopping here joins the workers while it is still held.
EditingHarness::~EditingHarness() {
    stop();
}

void EditingHarness::openNote(const OpenedNote& note) {
    // The state and the texts as openInEditor leaves them, but on the page shown now: a test
    // may open a note while the editor page is hidden.
    state().update([&](AppFields& fields) {
        fields.currentNoteId = note.id;
        fields.currentNotebookId = note.notebookId;
        fields.currentNoteTitle = gbk(note.title);
        fields.openDocument = OpenDocument::note(note.id, note.notebookId, note.counter);
    });
    // The state names the new note before either text changes, so handlers run by these changes
    // see the right note. The title box takes GBK, while edit() takes UTF-8.
    toolkit().setText(Control::TitleEdit, gbk(note.title));
    edit(note.content);
}

void EditingHarness::edit(std::string_view utf8) {
    toolkit().editorSetText(utf8);
    toolkit().processEvents();
}

bool EditingHarness::unsaved() {
    return m_editing->saver().hasUnsavedChanges(
        {toolkit().editorGetText(), toolkit().text(Control::TitleEdit)});
}

// ---- the stand-in's data -----------------------------------------------------------------------

nlohmann::json writerData(const std::vector<std::string>& notebookNames,
                          const std::vector<int>& noteCounts) {
    nlohmann::json data = {{"users",
                            {{{"id", 1},
                              {"username", kWriter},
                              {"password", "writer-pass"},
                              {"nickname", kWriterNickname},
                              {"slug", "w1r1t3r"}}}},
                           {"notebooks", nlohmann::json::array()},
                           {"notes", nlohmann::json::array()},
                           {"images", nlohmann::json::object()}};
    for (std::size_t i = 0; i < notebookNames.size(); ++i) {
        const int notebookId = 101 + static_cast<int>(i);
        data["notebooks"].push_back(
            {{"id", notebookId}, {"user_id", 1}, {"name", notebookNames[i]}});
        // A notebook without a count of its own gets no notes, and counts beyond the last notebook
        // are ignored.
        const int notes = i < noteCounts.size() ? noteCounts[i] : 0;
        for (int n = 1; n <= notes; ++n) {
            // The third note of the second notebook is 102 * 100 + 3 = 10203, with counter 6. Ids
            // stay distinct up to 100 notes a notebook; a 101st in notebook 101 would be 10201,
            // the first of notebook 102.
            const int id = notebookId * 100 + n;
            data["notes"].push_back({{"id", id},
                                     {"notebook_id", notebookId},
                                     {"title", notebookNames[i] + "-" + std::to_string(n)},
                                     {"content", "内容 " + std::to_string(id)},
                                     {"autosave_control", n * 2}});
        }
    }
    return data;
}

nlohmann::json writerNotes() {
    nlohmann::json data = writerData({"日记", "工作"}, {2, 1});
    // In writerData's order: 10101, 10102, 10201.
    const std::tuple<std::string, std::string, int> kNotes[] = {
        {kNoteA.title, kNoteA.content, 2}, {"笔记 B", "B 的内容", 5}, {"笔记 C", "C 的内容", 9}};
    // Replaced by position, so the rows must match the counts given to writerData above; ids and
    // notebook ids stay as generated.
    for (std::size_t i = 0; i < std::size(kNotes); ++i) {
        const auto& [title, content, counter] = kNotes[i];
        data["notes"][i]["title"] = title;
        data["notes"][i]["content"] = content;
        data["notes"][i]["autosave_control"] = counter;
    }
    return data;
}

std::vector<RecordedRequest> savesReceived(StandInServer& standIn) {
    std::vector<RecordedRequest> saves;
    for (auto& request : standIn.requests()) {
        if (request.method == "PUT" && request.target.starts_with("/author/notes/")) {
            saves.push_back(std::move(request));
        }
    }
    return saves;
}

// An unknown id gives an empty string, the same as a note stored with empty content.
std::string storedContent(StandInServer& standIn, int noteId) {
    const nlohmann::json state = standIn.state();
    for (const auto& note : state.at("notes")) {
        if (note.at("id").get<int>() == noteId) {
            return note.at("content").get<std::string>();
        }
    }
    return {};
}

}  // namespace nivra::test
