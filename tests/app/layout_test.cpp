/*
 * Checks the arithmetic that turns a window size into control places, and its use when the window
 * is resized. layoutFor() is tested on its own, first as a full list of steps at one size and then
 * by selected values at awkward sizes. The last test sends a resize through the fake toolkit and
 * compares the resulting geometry with the same function's steps.
 */
#include <gtest/gtest.h>

#include <vector>

#include "app/layout.h"
#include "app/main_window_events.h"
#include "fakes/toolkit/fake_toolkit.h"

namespace nivra {
namespace {

using C = Control;
using G = Geometry;

// The tab control is 850 - 30 = 820 wide, each pane 820 / 2 - 13 = 397, and the preview starts at
// 397 + 17 = 414.
TEST(Layout, DesignSizeGivesTheDesignPlaces) {
    // At 850 x 700 each pane comes out 2 pixels larger each way than its design size.
    const std::vector<LayoutStep> expected = {
        {C::NavFrameOuter, G::Width, 850},
        {C::NavFrame, G::Width, 850},
        {C::Tabs, G::Width, 820},
        {C::Tabs, G::Height, 590},
        {C::SignInBrowser, G::Width, 808},
        {C::SignInBrowser, G::Height, 556},
        {C::NotebookGrid, G::Height, 535},
        {C::NoteGrid, G::Height, 535},
        {C::CodeFrameOuter, G::Width, 397},
        {C::CodeFrameOuter, G::Height, 534},
        {C::CodeEditor, G::Width, 395},
        {C::CodeEditor, G::Height, 532},
        {C::TitleEdit, G::Width, 237},
        {C::PreviewFrameOuter, G::Left, 414},
        {C::PreviewFrameOuter, G::Width, 397},
        {C::PreviewFrameOuter, G::Height, 534},
        {C::PreviewFrame, G::Width, 395},
        {C::PreviewFrame, G::Height, 532},
        {C::SyntaxButton, G::Left, 416},
        {C::HelpButton, G::Left, 443},
        {C::ExportButton, G::Left, 497},
    };
    // Comparing whole lists also fixes the order of the steps and fails on an extra or a lacking
    // one.
    EXPECT_EQ(layoutFor(850, 700), expected);
}

TEST(Layout, HalvesTruncateAndNegativeSizesPassThrough) {
    struct Case {
        const char* name;
        int width, height;
        int codeWidth, previewLeft, wkeWidth, gridHeight;
    };
    // For the wide window the tab control is 1250, so a pane is 625 - 13 = 612 and the preview
    // starts at 629.
    const Case cases[] = {
        // Tab control 821 wide: 410.5 - 13 truncates to 397 for both halves.
        {"odd tab width", 851, 700, 397, 414, 809, 535},
        {"wide window", 1280, 900, 612, 629, 1238, 735},
        // 20 - 30 = -10: -10 / 2 - 13 = -18 (toward zero), sizes stay negative.
        {"tiny window", 20, 100, -18, -1, -22, -65},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<LayoutStep> steps = layoutFor(c.width, c.height);
        auto value = [&](Control control, Geometry property) {
            for (const LayoutStep& step : steps) {
                if (step.control == control && step.property == property) {
                    return step.value;
                }
            }
            // The failure does not end the test; the 0 returned after it only completes the
            // lambda.
            ADD_FAILURE() << "no step for the property";
            return 0;
        };
        EXPECT_EQ(value(C::CodeFrameOuter, G::Width), c.codeWidth);
        EXPECT_EQ(value(C::PreviewFrameOuter, G::Width), c.codeWidth);
        EXPECT_EQ(value(C::PreviewFrameOuter, G::Left), c.previewLeft);
        EXPECT_EQ(value(C::SignInBrowser, G::Width), c.wkeWidth);
        EXPECT_EQ(value(C::NoteGrid, G::Height), c.gridHeight);
    }
}

TEST(Layout, SizeChangedHandlerAppliesTheLayoutOfTheWindowsSize) {
    MainWindowEvents events;
    FakeToolkit toolkit(events);
    // The handler has to be in place before the resize, which is what calls it.
    events.sizeChanged = [&] { applyLayout(toolkit); };
    toolkit.resizeMainWindow(1000, 800);
    for (const LayoutStep& step : layoutFor(1000, 800)) {
        EXPECT_EQ(toolkit.geometry(step.control, step.property), step.value);
    }
    // Places the handler does not own keep their design values.
    EXPECT_EQ(toolkit.geometry(C::NotebookGrid, G::Width), 260);
    EXPECT_EQ(toolkit.geometry(C::Tabs, G::Left), 7);
    EXPECT_EQ(toolkit.geometry(C::SaveButton, G::Left), 10);
}

}  // namespace
}  // namespace nivra
