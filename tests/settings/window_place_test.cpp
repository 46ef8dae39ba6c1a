// Where the main window opens for a remembered place on the screens there are now.

#include "settings/window_place.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <vector>

namespace nivra {
namespace {

// Feeds placeWindow a remembered place and a list of screens, and compares the place it returns. A
// remembered place comes back unchanged while enough of its title bar lies on one of the screens;
// otherwise the first-run place is used, keeping the maximised flag. With no screens listed there
// is nothing to judge by, so a remembered place is kept.
TEST(WindowPlacement, TheRememberedPlaceWhileAScreenShowsItsTitleBar) {
    // Given as left, top, width, height: the laptop covers x from 0 to 1365 and y from 0 to 739,
    // and the right monitor starts at x 1366.
    const ScreenArea laptop{0, 0, 1366, 740};
    const ScreenArea rightMonitor{1366, 0, 1920, 1050};
    const ScreenArea leftMonitor{-1920, 200, 1920, 1080};
    const WindowPlace onRight{1600, 100, 1000, 800, false};
    const WindowPlace onLaptop{200, 40, 900, 650, false};
    const WindowPlace maximisedRight{1400, 10, 1200, 900, true};
    struct Case {
        const char* name;
        std::optional<WindowPlace> remembered;
        std::vector<ScreenArea> screens;
        WindowPlace expected;
    };
    WindowPlace fallbackMaximised = kFirstRunPlace;
    fallbackMaximised.maximised = true;
    // On the laptop, a left of 1246 leaves 1366 - 1246 = 120 pixels of title bar and is kept,
    // while 1306 leaves 60 and is not. A top of 720 is inside the height of 740, but 745 is not.
    // The window at 1500, 900 is below the laptop yet wholly on the right monitor, which reaches
    // down to 1050. INT_MAX - 10 plus a width of 1000 does not fit an int.
    const Case kCases[] = {
        {"first run", std::nullopt, {laptop}, kFirstRunPlace},
        {"first run, no screens known", std::nullopt, {}, kFirstRunPlace},
        {"on the one screen", onLaptop, {laptop}, onLaptop},
        {"on the second monitor while it is there", onRight, {laptop, rightMonitor}, onRight},
        {"second monitor unplugged", onRight, {laptop}, kFirstRunPlace},
        {"maximised on the unplugged monitor: maximised where it opens now",
         maximisedRight,
         {laptop},
         fallbackMaximised},
        {"on a monitor left of the first (negative places)",
         WindowPlace{-1500, 300, 800, 600},
         {laptop, leftMonitor},
         WindowPlace{-1500, 300, 800, 600}},
        {"hanging off the right edge, title bar still 120 pixels on it",
         WindowPlace{1246, 100, 800, 600},
         {laptop},
         WindowPlace{1246, 100, 800, 600}},
        {"hanging off the right edge, only 60 pixels of title bar left",
         WindowPlace{1306, 100, 800, 600},
         {laptop},
         kFirstRunPlace},
        {"title bar above the screen's top, body below it",
         WindowPlace{100, -40, 800, 600},
         {laptop},
         kFirstRunPlace},
        {"title bar just inside the bottom edge",
         WindowPlace{100, 720, 800, 600},
         {laptop},
         WindowPlace{100, 720, 800, 600}},
        {"title bar below the screen's bottom",
         WindowPlace{100, 745, 800, 600},
         {laptop},
         kFirstRunPlace},
        {"in the gap of two monitors of unequal height",
         WindowPlace{1500, 900, 300, 200},
         {laptop, rightMonitor},
         WindowPlace{1500, 900, 300, 200}},
        {"below the shorter monitor only",
         WindowPlace{300, 900, 300, 200},
         {laptop, rightMonitor},
         kFirstRunPlace},
        {"far away where int arithmetic would wrap",
         WindowPlace{INT_MAX - 10, 0, 1000, 700},
         {laptop},
         kFirstRunPlace},
        {"no screens known: left to the window system", onRight, {}, onRight},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(placeWindow(c.remembered, c.screens), c.expected);
    }
}

}  // namespace
}  // namespace nivra
