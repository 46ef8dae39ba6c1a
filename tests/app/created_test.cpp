#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app_context.h"
#include "app/app_state.h"
#include "app/app_texts.h"
#include "app/main_window_events.h"
#include "app/page_bridge.h"
#include "app/preview_page.h"
#include "app/shell.h"
#include "browser/browser_view.h"
#include "fakes/engine/fake_engine.h"
#include "fakes/engine/simulated_window_system.h"
#include "fakes/toolkit/fake_toolkit.h"
#include "service_client/service_client.h"
#include "text/conversions.h"

namespace nivra {
namespace {

using fake_engine::FakeEngine;

FakeEngine& engine() {
    return fake_engine::fakeEngine();
}

// The engine calls that matter for the pages, as "function text" lines in call order.
std::vector<std::string> pageCalls(wkeWebView view) {
    std::vector<std::string> lines;
    for (const fake_engine::Call& call : engine().calls()) {
        if (call.arguments.empty() ||
            call.arguments[0].address != reinterpret_cast<std::uintptr_t>(view)) {
            continue;
        }
        if (call.function == "wkeLoadFileW" || call.function == "wkeRunJSW") {
            const std::u16string& wide = call.arguments[1].wide;
            std::string utf8 = fromWide(wide, kCodePageUtf8);
            while (!utf8.empty() && utf8.back() == '\0') {
                utf8.pop_back();
            }
            lines.push_back(call.function + " " + utf8);
        } else if (call.function == "wkeOnNavigation") {
            lines.push_back(call.function);
        }
    }
    return lines;
}

class CreatedHandler : public ::testing::Test {
protected:
    void SetUp() override {
        FakeEngine::install();
        engine().reset();
        BrowserView::forgetTabKeyHookForTesting();
        toolkit.setRunDirectory("/opt/nivra");
        toolkit.setControlHandle(Control::NavFrame, windows.createWindow(850, 50));
        toolkit.setControlHandle(Control::PreviewFrame, windows.createWindow(395, 532));
        events.created = [this] { onMainWindowCreated(context); };
    }

    // As when MainWindow closes: the views end with their host frames.
    void TearDown() override {
        windows.destroyWindow(toolkit.controlHandle(Control::NavFrame));
        windows.destroyWindow(toolkit.controlHandle(Control::PreviewFrame));
    }

    MainWindowEvents events;
    FakeToolkit toolkit{events};
    SimulatedWindowSystem windows;
    AppState state;
    ServiceClient service;
    BrowserView navView{windows};
    BrowserView previewView{windows};
    PreviewPage preview{toolkit, previewView};
    AppContext context{toolkit, state, service, navView, preview};
};

TEST_F(CreatedHandler, RunsItsStepsInOrder) {
    // The handler never waits: the bar's calls are held by its view until the page has
    // loaded, and a wait would only hold back what the window has to do next.
    int delays = 0;
    toolkit.setDelayHook([&](int) { ++delays; });

    toolkit.loadWindow(Window::Main);

    // Headings and hidden columns come first.
    std::vector<std::string> gridSteps;
    for (const std::string& line : toolkit.log()) {
        if (line.rfind("grid", 0) == 0 || line.rfind("delay", 0) == 0) {
            gridSteps.push_back(line);
        }
    }
    const std::string my = std::string(app_texts::kNotebookHeading);
    EXPECT_EQ(gridSteps,
              (std::vector<std::string>{
                  "gridSetCell Notebooks 0 0 " + my,
                  "gridSetCell Notebooks 1 0 " + std::string(app_texts::kAllNotebooksEntry),
                  "gridSetColumnWidth Notebooks 1 0",
                  "gridSetCell Notes 0 0 " + std::string(app_texts::kNoteListHeading),
                  "gridSetColumnWidth Notes 1 0",
                  "gridSetColumnWidth Notes 2 0",
              }));
    EXPECT_EQ(delays, 0);
    EXPECT_EQ(toolkit.gridColumnWidth(Grid::Notebooks, 1), 0);
    EXPECT_EQ(toolkit.gridColumnWidth(Grid::Notes, 2), 0);

    // startupHomePending is set for the sign-in view's first navigations, which arrive once
    // events run; the bar's load is started and then called. The preview's view is not made
    // at all.
    EXPECT_TRUE(state.startupHomePending());
    const std::vector<std::string> navCalls = {
        "wkeLoadFileW /opt/nivra/public/nav.html",
        "wkeRunJSW setBk()",
        "wkeRunJSW setName('等待登陆')",
    };
    EXPECT_EQ(pageCalls(navView.getView()), navCalls);  // no navigation handler on the bar
    EXPECT_EQ(previewView.getView(), nullptr);
    EXPECT_FALSE(preview.made());
    ASSERT_NE(engine().view(navView.getView()), nullptr);
    EXPECT_EQ(engine().view(navView.getView())->host, toolkit.controlHandle(Control::NavFrame));
    EXPECT_EQ(engine().viewCount(), 1U);
}

TEST_F(CreatedHandler, PreviewIsMadeOnceWhenTheEditorPageIsFirstShown) {
    installAppHandlers(context, events);
    state.setSignedIn(true);  // the pages may be shown without the sign-in gate
    toolkit.loadWindow(Window::Main);
    toolkit.setCurrentPage(kDocumentsPage);
    EXPECT_EQ(previewView.getView(), nullptr) << "made before the editor page was shown";

    toolkit.setCurrentPage(kEditorPage);
    ASSERT_NE(previewView.getView(), nullptr);
    // Made in its frame, its page loading, the link handler installed after the load started.
    EXPECT_EQ(
        pageCalls(previewView.getView()),
        (std::vector<std::string>{"wkeLoadFileW /opt/nivra/public/index.html", "wkeOnNavigation"}));
    ASSERT_NE(engine().view(previewView.getView()), nullptr);
    EXPECT_EQ(engine().view(previewView.getView())->host,
              toolkit.controlHandle(Control::PreviewFrame));

    // Shown again: the same view, no second load.
    const wkeWebView made = previewView.getView();
    toolkit.setCurrentPage(kDocumentsPage);
    toolkit.setCurrentPage(kEditorPage);
    EXPECT_EQ(previewView.getView(), made);
    EXPECT_EQ(pageCalls(made).size(), 2U);
    EXPECT_EQ(engine().viewCount(), 2U);
}

TEST_F(CreatedHandler, PreviewOpensOnlyWebLinksAndNeverNavigates) {
    toolkit.loadWindow(Window::Main);
    preview.make();
    auto [callback, param] =
        engine().registered<wkeNavigationCallback>(previewView.getView(), "wkeOnNavigation");
    ASSERT_NE(callback, nullptr);
    auto navigate = [&](std::u16string address) {
        return callback->invoke(callback, previewView.getView(), param,
                                WKE_NAVIGATION_TYPE_LINKCLICK, engine().makeString(address));
    };
    EXPECT_FALSE(navigate(u"https://example.com/文章"));
    EXPECT_FALSE(navigate(u"javascript:alert(1)"));
    EXPECT_FALSE(navigate(u"file:///etc/passwd"));
    EXPECT_FALSE(navigate(u"mailto:a@example.com"));
    EXPECT_FALSE(callback->invoke(callback, previewView.getView(), param,
                                  WKE_NAVIGATION_TYPE_LINKCLICK, nullptr));
    // Program text of the addresses that were allowed.
    EXPECT_EQ(
        toolkit.openedInBrowser(),
        (std::vector<std::string>{"https://example.com/\xCE\xC4\xD5\xC2", "mailto:a@example.com"}));
}

}  // namespace
}  // namespace nivra
