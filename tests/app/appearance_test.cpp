// The writer's settings at work: the look painted when the window is made, following the
// desktop, the zoom keys and the 设置 window, each change kept in the settings file.

#include "app/appearance.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/appearance_texts.h"
#include "app/main_window_events.h"
#include "app/preview_page.h"
#include "browser/browser_view.h"
#include "fakes/engine/fake_engine.h"
#include "fakes/engine/simulated_window_system.h"
#include "fakes/toolkit/fake_toolkit.h"
#include "settings/settings_file.h"
#include "support/temp_dir.h"
#include "text/conversions.h"

namespace nivra {
namespace {

using fake_engine::FakeEngine;

// A view's page loads and scripts, in order ("load" or the script).
std::vector<std::string> pageCalls(const BrowserView& view) {
    std::vector<std::string> lines;
    for (const fake_engine::Call& call : fake_engine::fakeEngine().calls()) {
        // The size test runs first so that arguments[0] here and arguments[1] below exist. The
        // fake engine keeps one call list for every view, so calls on another view's handle are
        // dropped.
        if (call.arguments.size() < 2 ||
            call.arguments[0].address != reinterpret_cast<std::uintptr_t>(view.getView())) {
            continue;
        }
        if (call.function == "wkeLoadFileW") {
            lines.push_back("load");
        } else if (call.function == "wkeRunJSW") {
            std::string utf8 = fromWide(call.arguments[1].wide, kCodePageUtf8);
            // The wide text may arrive with its terminating zero, which survives the conversion
            // and would make equal scripts compare unequal.
            while (!utf8.empty() && utf8.back() == '\0') {
                utf8.pop_back();
            }
            lines.push_back(utf8);
        }
    }
    return lines;
}

// Runs the appearance handlers over a temporary settings file, a fake toolkit and a fake engine. A
// test first puts the settings file in the state it wants, then calls start(), then presses keys
// or switches the desktop scheme. It checks three outlets: the looks painted by the toolkit, the
// scripts sent to the two views, and the file read back by saved().
class AppearanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The fake engine and the Tab key hook outlive a single test, so both are cleared before
        // this test makes its views.
        FakeEngine::install();
        fake_engine::fakeEngine().reset();
        BrowserView::forgetTabKeyHookForTesting();
        toolkit.setRunDirectory("/opt/nivra");
        toolkit.setControlHandle(Control::PreviewFrame, windows.createWindow(395, 532));
        // The window's own handler of its creation makes the navigation bar's view.
        events.created = [this] { navView.createInWindow(0, true); };
    }
    void TearDown() override {
        // The preview's view ends with its host frame. The bar's view was made without a parent
        // window, so it is destroyed by itself.
        windows.destroyWindow(toolkit.controlHandle(Control::PreviewFrame));
        navView.destroy();
    }

    // Installs the handlers over the settings file as it is now and makes the window.
    std::shared_ptr<Appearance> start() {
        // SetUp has already set events.created, so the installer has to keep that handler: the
        // bar's view must still be made when the event is delivered. The looks are counted between
        // the two steps to tell a paint at installation from one at creation.
        auto appearance = installAppearanceHandlers(toolkit, preview, &navView, events, file);
        paintedBeforeTheWindow = toolkit.looks().size();
        deliver(events.created);
        return appearance;
    }

    // Reads the file again on each call, so a change that stayed only in memory is noticed.
    Settings saved() const { return loadSettings(file).settings; }

    test::TempDir dir;
    // The nivra folder does not exist yet, so saving has to create it. Only the damaged-file test
    // makes it beforehand, to write its own text there.
    std::filesystem::path file = dir.path() / "nivra" / "settings.json";
    // The order of these members matters: toolkit takes events, the views take windows, and
    // preview takes both toolkit and previewView, so each must be constructed after what it refers
    // to.
    MainWindowEvents events;
    FakeToolkit toolkit{events};
    SimulatedWindowSystem windows;
    BrowserView previewView{windows};
    BrowserView navView{windows};
    PreviewPage preview{toolkit, previewView};
    std::size_t paintedBeforeTheWindow = 0;
};

TEST_F(AppearanceTest, TheLookIsPaintedBeforeTheWindowAndThePreviewGetsItOnlyOnceItIsMade) {
    Settings dark;
    dark.theme = ThemeChoice::Dark;
    dark.previewFontSize = 20;
    ASSERT_TRUE(saveSettings(file, dark));
    start();
    // One look in all: making the window adds no second paint.
    ASSERT_EQ(toolkit.looks().size(), 1u);
    EXPECT_EQ(paintedBeforeTheWindow, 1u);
    EXPECT_EQ(toolkit.looks()[0].theme, Theme::Dark);
    EXPECT_EQ(toolkit.looks()[0].previewFontPixels, 20);
    // The look alone never makes the preview's view.
    EXPECT_FALSE(preview.made());
    // The first script makes the view. The page load comes first, then the look, then the script
    // itself, so the page has its theme and font size before any text.
    preview.runScript("setMd('x')");
    EXPECT_EQ(pageCalls(previewView),
              (std::vector<std::string>{"load", "setLook(true,20)", "setMd('x')"}));
    // The navigation bar once its view is made.
    EXPECT_EQ(pageCalls(navView), (std::vector<std::string>{"setLook(true)"}));
}

TEST_F(AppearanceTest, ADamagedFileGivesTheDefaultsAndIsSaidOnceInTheBar) {
    std::filesystem::create_directories(file.parent_path());
    // The JSON breaks off after a readable theme. The Light look expected below shows that nothing
    // is salvaged from such a file: the default follows the desktop, which starts light here.
    dir.writeFile("nivra/settings.json", "{\"theme\": \"dark\",");
    auto appearance = start();
    EXPECT_EQ(appearance->fileState(), SettingsFileState::Damaged);
    EXPECT_EQ(toolkit.looks().back().theme, Theme::Light);
    const std::vector<std::string> nav = pageCalls(navView);
    ASSERT_EQ(nav.size(), 2u);
    EXPECT_EQ(nav[0], "setLook(false)");
    EXPECT_EQ(nav[1], "msg('" + gbkToUtf8(appearance_texts::kSettingsDamaged) + "')");
    // Only at start: later paints say nothing more.
    toolkit.switchDesktopScheme(DesktopScheme::Dark);
    // Two calls from the start plus one setLook for the new scheme; a repeated message would make
    // four.
    EXPECT_EQ(pageCalls(navView).size(), 3u);
}

TEST_F(AppearanceTest, AMissingDictionaryIsSaidOnceInTheBar) {
    // The returned pointer is dropped, yet the events below must still be answered, so the
    // handlers cannot rely on the caller to keep the Appearance alive.
    start();
    // The start has already sent the bar its look, so only the growth from here counts: two
    // deliveries, one message.
    const std::size_t before = pageCalls(navView).size();
    deliver(events.spellingUnavailable);
    deliver(events.spellingUnavailable);
    const std::vector<std::string> nav = pageCalls(navView);
    ASSERT_EQ(nav.size(), before + 1);
    EXPECT_EQ(nav.back(), "msg('" + gbkToUtf8(appearance_texts::kSpellingUnavailable) + "')");
}

TEST_F(AppearanceTest, FollowingTheDesktopRepaintsOnItsChangeAndAChosenThemeDoesNot) {
    auto appearance = start();
    preview.make();
    EXPECT_EQ(toolkit.looks().back().theme, Theme::Light);
    toolkit.switchDesktopScheme(DesktopScheme::Dark);
    EXPECT_EQ(toolkit.looks().size(), 2u);
    EXPECT_EQ(toolkit.looks().back().theme, Theme::Dark);
    EXPECT_EQ(pageCalls(previewView).back(), "setLook(true,15)");
    EXPECT_EQ(pageCalls(navView), (std::vector<std::string>{"setLook(false)", "setLook(true)"}));
    // The same scheme again paints nothing.
    toolkit.switchDesktopScheme(DesktopScheme::Dark);
    EXPECT_EQ(toolkit.looks().size(), 2u);

    Settings light;
    light.theme = ThemeChoice::Light;
    // The answer has to be queued before the key is pressed, because the settings window takes it
    // while the key is handled.
    toolkit.nextSettingsAnswer(light);
    toolkit.pressSettingsKey();
    EXPECT_EQ(toolkit.looks().back().theme, Theme::Light);
    // The desktop is dark at this point, so both switches below are real changes. Only the chosen
    // theme can keep the count still.
    const std::size_t painted = toolkit.looks().size();
    toolkit.switchDesktopScheme(DesktopScheme::Light);
    toolkit.switchDesktopScheme(DesktopScheme::Dark);
    EXPECT_EQ(toolkit.looks().size(), painted);
}

TEST_F(AppearanceTest, ZoomKeysZoomThePaneWithTheFocusAndAreRemembered) {
    struct Step {
        Pane pane;
        ZoomKey key;
        int editorZoom;
        int previewZoom;
        int previewPixels;
    };
    // Each row gives the state after its key, carried on from the row before. Pixels are the
    // default 15 times the zoom, rounded to nearest with halves up: 110% is 16.5, so 17; 125% is
    // 18.75, so 19; 90% is 13.5, so 14. With no pane focused, nothing changes.
    const Step kSteps[] = {
        {Pane::Editor, ZoomKey::In, 1, 100, 15},     {Pane::Editor, ZoomKey::In, 2, 100, 15},
        {Pane::Preview, ZoomKey::In, 2, 110, 17},    {Pane::Preview, ZoomKey::In, 2, 125, 19},
        {Pane::None, ZoomKey::In, 2, 125, 19},       {Pane::Editor, ZoomKey::Out, 1, 125, 19},
        {Pane::Preview, ZoomKey::Reset, 1, 100, 15}, {Pane::Preview, ZoomKey::Out, 1, 90, 14},
        {Pane::Editor, ZoomKey::Reset, 0, 90, 14},
    };
    auto appearance = start();
    for (const Step& s : kSteps) {
        SCOPED_TRACE(std::to_string(static_cast<int>(s.pane)) + " " +
                     std::to_string(static_cast<int>(s.key)));
        toolkit.setFocusedPane(s.pane);
        toolkit.pressZoomKey(s.key);
        EXPECT_EQ(toolkit.looks().back().editorZoom, s.editorZoom);
        EXPECT_EQ(toolkit.looks().back().previewFontPixels, s.previewPixels);
        // Checked after every key, so the zoom has to be written at once and not when the window
        // closes.
        EXPECT_EQ(saved().editorZoom, s.editorZoom);
        EXPECT_EQ(saved().previewZoom, s.previewZoom);
    }
    // The limits hold however often the key is pressed.
    toolkit.setFocusedPane(Pane::Editor);
    for (int i = 0; i < 40; ++i) {
        toolkit.pressZoomKey(ZoomKey::In);
    }
    EXPECT_EQ(saved().editorZoom, kEditorZoomRange.highest);
    toolkit.setFocusedPane(Pane::Preview);
    for (int i = 0; i < 40; ++i) {
        toolkit.pressZoomKey(ZoomKey::Out);
    }
    EXPECT_EQ(saved().previewZoom, kPreviewZoomRange.lowest);
}

TEST_F(AppearanceTest, TheSettingsWindowOpensOnTheSettingsAndOkAppliesAndKeepsThem) {
    auto appearance = start();
    // No answer is queued, which stands for Cancel: the window is recorded, but nothing is painted
    // and no file appears.
    toolkit.pressSettingsKey();  // cancelled
    ASSERT_EQ(toolkit.settingsWindows().size(), 1u);
    EXPECT_EQ(toolkit.settingsWindows()[0], Settings{});
    EXPECT_EQ(toolkit.looks().size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(file));

    Settings chosen;
    chosen.theme = ThemeChoice::Dark;
    chosen.editorFontFamily = "DejaVu Sans Mono";
    chosen.editorFontSize = 14;
    chosen.previewFontSize = 18;
    toolkit.nextSettingsAnswer(chosen);
    toolkit.pressSettingsKey();
    const Look look = toolkit.looks().back();
    EXPECT_EQ(look.theme, Theme::Dark);
    EXPECT_EQ(look.editorFontFamily, "DejaVu Sans Mono");
    EXPECT_EQ(look.editorFontSize, 14);
    EXPECT_EQ(look.previewFontPixels, 18);
    // The file and the settings in memory are compared separately, as either could be left behind.
    EXPECT_EQ(saved(), chosen);
    EXPECT_EQ(appearance->settings(), chosen);
    // Opened again, the window must start from the accepted settings and not from the defaults.
    toolkit.pressSettingsKey();
    EXPECT_EQ(toolkit.settingsWindows().back(), chosen);
}

}  // namespace
}  // namespace nivra
