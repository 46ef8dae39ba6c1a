// The window's place and the split between the panes, kept in the settings file between runs.

#include "app/window_state.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/appearance.h"
#include "app/layout.h"
#include "app/main_window_events.h"
#include "app/preview_page.h"
#include "browser/browser_view.h"
#include "fakes/engine/fake_engine.h"
#include "fakes/engine/simulated_window_system.h"
#include "fakes/toolkit/fake_toolkit.h"
#include "settings/settings_file.h"
#include "support/temp_dir.h"

namespace nivra {
namespace {

// Holds everything one run of the program needs around a settings file that does not exist yet. A
// test that wants remembered values saves them before start().
class WindowStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake_engine::FakeEngine::install();
        fake_engine::fakeEngine().reset();
    }

    // One run of the program over the settings file: handlers installed, window made.
    std::shared_ptr<Appearance> start() {
        // Appearance comes first because the window state handlers are given the object it
        // returns.
        auto appearance = installAppearanceHandlers(toolkit, preview, nullptr, events, file);
        installWindowStateHandlers(toolkit, appearance, events);
        return appearance;
    }

    int geometry(Control control, Geometry property) { return toolkit.geometry(control, property); }

    // Reads the file again at each call, so the tests see what reached the disk and not a value
    // held in memory.
    Settings saved() const { return loadSettings(file).settings; }

    test::TempDir dir;
    std::filesystem::path file = dir.path() / "nivra" / "settings.json";
    // The order of these members matters: the toolkit is built from events, previewView from
    // windows, and preview from both the toolkit and previewView.
    MainWindowEvents events;
    FakeToolkit toolkit{events};
    SimulatedWindowSystem windows;
    BrowserView previewView{windows};
    PreviewPage preview{toolkit, previewView};
};

TEST_F(WindowStateTest, TheFirstRunOpensAtTheDesignPlaceAndTheNextWhereTheWindowClosed) {
    start();
    // The place is set while the handlers are installed, before the main window is loaded.
    ASSERT_EQ(toolkit.windowPlacements(), std::vector<WindowPlace>{kFirstRunPlace});
    toolkit.loadWindow(Window::Main);
    const WindowPlace moved{300, 120, 1200, 860, true};
    toolkit.moveMainWindow(moved);
    // Closing is what writes the place, so the file is read after this.
    ASSERT_TRUE(toolkit.requestClose());
    EXPECT_EQ(saved().window, moved);

    // The next run: a fresh program over the same file.
    MainWindowEvents nextEvents;
    FakeToolkit nextToolkit{nextEvents};
    PreviewPage nextPreview{nextToolkit, previewView};
    auto appearance =
        installAppearanceHandlers(nextToolkit, nextPreview, nullptr, nextEvents, file);
    installWindowStateHandlers(nextToolkit, appearance, nextEvents);
    EXPECT_EQ(nextToolkit.windowPlacements(), std::vector<WindowPlace>{moved});
}

TEST_F(WindowStateTest, APlaceOnAScreenThatIsGoneFallsBackToTheDesignPlace) {
    Settings onSecondMonitor;
    // The left edge at 2100 lies beyond the one screen set below, which ends at 1920.
    onSecondMonitor.window = WindowPlace{2100, 100, 1000, 800, false};
    ASSERT_TRUE(saveSettings(file, onSecondMonitor));
    toolkit.setScreens({{0, 0, 1920, 1080}});
    start();
    EXPECT_EQ(toolkit.windowPlacements(), std::vector<WindowPlace>{kFirstRunPlace});
}

TEST_F(WindowStateTest, TheSplitIsLaidOutWhileDraggedAndKeptWhenLetGo) {
    start();
    toolkit.loadWindow(Window::Main);
    toolkit.resizeMainWindow(850, 700);
    // The width to share is 850 - 30 = 820; an even split gives 820 * 500 / 1000 - 13 = 397.
    EXPECT_EQ(geometry(Control::CodeFrameOuter, Geometry::Width), 397);

    toolkit.dragSplit(700, false);
    // 820 * 700 / 1000 - 13 and 820 * 300 / 1000 - 13.
    EXPECT_EQ(geometry(Control::CodeFrameOuter, Geometry::Width), 561);
    EXPECT_EQ(geometry(Control::PreviewFrameOuter, Geometry::Width), 233);
    // The drag is still going on (second argument false), so the new split is laid out but not
    // saved.
    EXPECT_FALSE(std::filesystem::exists(file)) << "written for a pixel of the way";

    // Dragged past the end: the preview keeps its smallest share.
    toolkit.dragSplit(990, true);
    // 990 is above the allowed range, so the highest share is what gets stored.
    EXPECT_EQ(saved().editorShare, kEditorShareRange.highest);
    // A resize keeps the split.
    toolkit.resizeMainWindow(1000, 700);
    // 1000 - 30 leaves 970, and the share is now 850: 970 * 850 / 1000 is 824 in integer division,
    // less 13 gives 811.
    EXPECT_EQ(geometry(Control::CodeFrameOuter, Geometry::Width), 970 * 850 / 1000 - 13);
}

TEST_F(WindowStateTest, TheRememberedSplitLaysOutTheFirstSize) {
    Settings narrowEditor;
    narrowEditor.editorShare = 300;
    ASSERT_TRUE(saveSettings(file, narrowEditor));
    start();
    toolkit.loadWindow(Window::Main);
    toolkit.resizeMainWindow(850, 700);
    // 246 - 13 = 233, from the saved share of 300. The preview starts 9 to the right of the code
    // frame's right edge.
    EXPECT_EQ(geometry(Control::CodeFrameOuter, Geometry::Width), 820 * 300 / 1000 - 13);
    EXPECT_EQ(geometry(Control::PreviewFrameOuter, Geometry::Left),
              designOf(Control::CodeFrameOuter).left + 820 * 300 / 1000 - 13 + 9);
}

}  // namespace
}  // namespace nivra
