#pragma once

// Where the main window opens: the place it had when it last closed, unless no screen shows
// enough of it to be grabbed and moved back (a monitor unplugged, a resolution lowered), and
// the design's place on the first run. Pure, so the rule is tested without a display.

#include <optional>
#include <vector>

namespace nivra {

// A rectangle in the desktop's pixels (a screen's area free of panels, or a window's frame).
struct ScreenArea {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;

    bool operator==(const ScreenArea&) const = default;
};

struct WindowPlace {
    int left = 50;
    int top = 50;
    int width = 850;
    int height = 700;
    bool maximised = false;

    bool operator==(const WindowPlace&) const = default;
};

// The design's place: 850 x 700 at 50, 50.
inline constexpr WindowPlace kFirstRunPlace{};

// Sizes a remembered place may have; outside them the file was not written by this program.
inline constexpr int kSmallestWindowSide = 200;
inline constexpr int kLargestWindowSide = 20000;

// The remembered place when the window's top strip (where its title bar is) lies on a screen
// far enough to be grabbed, else the first run's place (still maximised when it was).
// No screens known: the remembered place as it is (the window system places it).
WindowPlace placeWindow(const std::optional<WindowPlace>& remembered,
                        const std::vector<ScreenArea>& screens);

}  // namespace nivra
