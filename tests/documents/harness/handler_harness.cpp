/*
 * Sets up what the handlers need around a fake toolkit and a fake web engine, and reads back what
 * they did. Scripts for the navigation bar are not kept here but filtered out of the engine's
 * record of calls, and m_scriptsSeen marks how many of them a test has already dismissed. settle
 * alternates between waiting for threads and handling events until both are done.
 */
#include "documents/harness/handler_harness.h"

#include "fakes/engine/fake_engine.h"
#include "text/conversions.h"

namespace nivra::test {

using fake_engine::fakeEngine;

std::string gbk(std::string_view utf8) {
    return utf8ToGbk(utf8);
}

// The server is built by the first call and lives until the program ends; later calls get the same
// one.
StandInServer& sharedStandIn() {
    static StandInServer server;
    return server;
}

// Members are initialised in the order of their declaration, so the window system exists before
// the two views, and the toolkit before the page and the context that refer to it.
HandlerHarness::HandlerHarness(const StandInServer& standIn)
    : m_service(ServiceAddresses{standIn.baseUrl(), standIn.uploadUrl()}),
      m_nav(m_windows),
      m_preview(m_windows),
      m_toolkit(std::make_unique<FakeToolkit>(m_events)),
      m_previewPage(*m_toolkit, m_preview),
      m_context{*m_toolkit, m_state, m_service, m_nav, m_previewPage} {
    // The fake has to be installed and emptied before the first view is made, or calls recorded
    // for an earlier harness would remain.
    fake_engine::FakeEngine::install();
    fakeEngine().reset();
    m_nav.createInWindow(0, true);
    // The preview, once made, is a view of its own without a host window.
    m_toolkit->setControlHandle(Control::PreviewFrame, 0);
}

HandlerHarness::~HandlerHarness() {
    m_toolkit.reset();
    // The preview was made without a host window, whose end would have ended it.
    m_preview.destroy();
}

void HandlerHarness::settle() {
    int started = 0;
    do {
        // The count is read before the wait because handling events can start new threads. The
        // loop ends after a pass in which none was started.
        started = m_toolkit->threadsStarted();
        m_toolkit->waitForThreads();
        m_toolkit->processEvents();
    } while (m_toolkit->threadsStarted() != started);
}

std::vector<std::string> HandlerHarness::navScripts() const {
    std::vector<std::string> scripts;
    std::size_t index = 0;
    for (const auto& call : fakeEngine().callsTo("wkeRunJSW")) {
        // The preview runs in the same engine, so calls for other views are skipped.
        if (call.arguments.size() < 2 ||
            call.arguments[0].address != reinterpret_cast<std::uintptr_t>(m_nav.getView())) {
            continue;
        }
        // The index counts only the navigation bar's scripts, the same way m_scriptsSeen does.
        if (index++ >= m_scriptsSeen) {
            scripts.push_back(wideToGbk(std::u16string_view(call.arguments[1].wide)));
        }
    }
    return scripts;
}

void HandlerHarness::clearNavScripts() {
    // navScripts returns only the new ones, so they are added: 3 seen and 2 new make 5.
    m_scriptsSeen += navScripts().size();
}

std::vector<std::string> HandlerHarness::statuses() const {
    std::vector<std::string> texts;
    for (const auto& script : navScripts()) {
        if (script.starts_with("msg('") && script.ends_with("')")) {
            // Cuts 5 characters in front and 2 behind: msg('ok') has 9, which leaves 2.
            texts.push_back(script.substr(5, script.size() - 7));
        }
    }
    return texts;
}

std::vector<std::string> HandlerHarness::gridColumn(Grid grid, int column, int firstRow) {
    std::vector<std::string> cells;
    const int rows = m_toolkit->gridRowCount(grid);
    for (int row = firstRow; row < rows; ++row) {
        cells.push_back(m_toolkit->gridGetText(grid, row, column));
    }
    return cells;
}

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
        const int notes = i < noteCounts.size() ? noteCounts[i] : 0;
        for (int n = 1; n <= notes; ++n) {
            // Ids stay unique up to 100 notes a notebook; note 101 of notebook 101 would get
            // 10201, the first id of notebook 102.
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

}  // namespace nivra::test
