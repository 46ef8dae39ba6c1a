#pragma once

// The two looks of the program and the colours each one paints with. The Qt side takes every
// colour it sets from here, so the contrast test (tests/settings) checks what the writer sees.
// The light look leaves the widgets to the desktop's own palette (the window as it always
// looked); it only names the editor's and the grids' colours, which the program sets itself.

#include <cstdint>
#include <optional>

#include "settings/settings.h"

namespace nivra {

enum class Theme { Light, Dark };

// What the desktop says it prefers (Qt's style hints, or the desktop portal's setting).
enum class DesktopScheme { Unknown, Light, Dark };

// The theme a choice stands for on this desktop; a desktop that says nothing gets the light one.
Theme resolveTheme(ThemeChoice choice, DesktopScheme desktop);

struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    bool operator==(const Rgb&) const = default;
};

// WCAG 2 contrast ratio of two colours, 1 .. 21.
double contrastRatio(Rgb a, Rgb b);

// The widget palette of a theme (Qt's colour roles); absent for the light theme, which keeps
// the desktop's.
struct WidgetColours {
    Rgb window, windowText;
    Rgb base, alternateBase, text, placeholderText;
    Rgb button, buttonText;
    Rgb highlight, highlightedText;
    Rgb toolTipBase, toolTipText;
    Rgb link;
    Rgb disabledText;  // greyed out on purpose: not held to the contrast rule
    Rgb frame;         // the outline of the editor's and the preview's frames
};

struct EditorColours {
    Rgb paper, ink;
    Rgb caret;
    Rgb selection, selectedInk;
    Rgb currentLine;
    Rgb margin, marginInk;
    Rgb misspelt;  // the wavy line under a word the dictionary does not know
};

struct ThemeColours {
    std::optional<WidgetColours> widgets;
    EditorColours editor;
    // A grid cell's background for the colour the program asks for (white, or the highlight
    // of the row under the pointer), and the text on it.
    Rgb gridCell(std::uint32_t programColour) const;
    Rgb gridCellText;
    Rgb gridCellWhite;
    Rgb gridCellHighlight;
};

const ThemeColours& themeColours(Theme theme);

// The class the preview page and the navigation bar put on their root for the dark look.
inline constexpr const char* kDarkPageClass = "nivra-dark";

}  // namespace nivra
