#pragma once

// What the handler tests of the session and the document lists run against: the fake toolkit,
// fresh shared state, a service client talking to the stand-in service, and a navigation bar
// whose scripts are recorded by the fake web engine.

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
#include "fakes/engine/simulated_window_system.h"
#include "fakes/toolkit/fake_toolkit.h"
#include "service_client/service_client.h"
#include "support/stand_in_server.h"

namespace nivra::test {

// Program text (GBK) of a UTF-8 literal.
std::string gbk(std::string_view utf8);

class HandlerHarness {
public:
    explicit HandlerHarness(const StandInServer& standIn);
    // Ends the toolkit (joining its threads) before the state and the client go.
    ~HandlerHarness();
    HandlerHarness(const HandlerHarness&) = delete;
    HandlerHarness& operator=(const HandlerHarness&) = delete;

    FakeToolkit& toolkit() { return *m_toolkit; }
    AppState& state() { return m_state; }
    ServiceClient& service() { return m_service; }
    AppContext& context() { return m_context; }
    MainWindowEvents& events() { return m_events; }

    // Pumps until no started thread runs and nothing is queued any more.
    void settle();

    // Scripts run in the navigation bar so far, as program text, in order.
    std::vector<std::string> navScripts() const;
    // The texts of the status messages (msg calls) among them.
    std::vector<std::string> statuses() const;
    // Forgets what the navigation bar was asked so far.
    void clearNavScripts();

    // Grid contents, for comparing whole columns.
    std::vector<std::string> gridColumn(Grid grid, int column, int firstRow = 0);

private:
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

// A stand-in data document with one user (kWriter, nickname kWriterNickname), notebooks with the
// given names (ids 101, 102, ...) and, for each notebook, the given number of notes (ids
// notebookId * 100 + 1, ...; titles "<notebook name>-<n>", content "内容 <id>").
nlohmann::json writerData(const std::vector<std::string>& notebookNames,
                          const std::vector<int>& noteCounts);

// One stand-in service for the whole test program, started on first use.
StandInServer& sharedStandIn();

// The middle of grid row `index` (the heading row is index 0), relative to an unscrolled grid.
inline int yOfRow(int index) {
    return index * kGridRowHeight + kGridRowHeight / 2;
}

inline constexpr const char* kWriter = "writer";
inline constexpr const char* kWriterNickname = "写作者";  // UTF-8

}  // namespace nivra::test
