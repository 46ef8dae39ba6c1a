/*
 * Decides which theme applies and holds the colours of both. resolveTheme turns the writer's
 * choice and the desktop's preference into a Theme, themeColours gives that theme's constant
 * table, and gridCell translates the colours the program asks for into the table's own.
 * contrastRatio measures any two colours through luminance and channel.
 */
#include "settings/theme.h"

#include <algorithm>
#include <cmath>

namespace nivra {
namespace {

// The grids' two program colours (documents/document_lists.h): 0x00BBGGRR.
constexpr std::uint32_t kProgramWhite = 0xFFFFFF;
constexpr std::uint32_t kProgramHighlight = 0xC0C0C0;

// Takes 0xRRGGBB, the reverse of the grids' byte order: rgb(0x2F65CA) is red 47, green 101, blue
// 202. Each cast keeps the low eight bits.
constexpr Rgb rgb(std::uint32_t hex) {
    return {static_cast<std::uint8_t>(hex >> 16), static_cast<std::uint8_t>(hex >> 8),
            static_cast<std::uint8_t>(hex)};
}

// Undoes the sRGB curve, giving linear light from 0 to 1; the darkest values lie on a straight
// line, the rest on a power curve.
double channel(std::uint8_t value) {
    const double c = value / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// The weights add up to 1, so black gives 0 and white 1.
double luminance(Rgb c) {
    return 0.2126 * channel(c.r) + 0.7152 * channel(c.g) + 0.0722 * channel(c.b);
}

// The colours are given by position and all have one type, so a swapped pair would still compile;
// keep to the member order of EditorColours and ThemeColours.
const ThemeColours kLight{
    std::nullopt,
    // Scintilla's own colours, which the editor always had.
    EditorColours{rgb(0xFFFFFF), rgb(0x000000), rgb(0x000000), rgb(0xC0C0C0), rgb(0x000000),
                  rgb(0xFFFFFF), rgb(0xF0F0F0), rgb(0x000000), rgb(0xD00000)},
    rgb(0x000000),
    rgb(0xFFFFFF),
    rgb(0xC0C0C0),
};

const ThemeColours kDark{
    WidgetColours{
        .window = rgb(0x2B2B2B),
        .windowText = rgb(0xE6E6E6),
        .base = rgb(0x1E1E1E),
        .alternateBase = rgb(0x262626),
        .text = rgb(0xE6E6E6),
        .placeholderText = rgb(0x9E9E9E),
        .button = rgb(0x3A3A3A),
        .buttonText = rgb(0xE6E6E6),
        .highlight = rgb(0x2F65CA),
        .highlightedText = rgb(0xFFFFFF),
        .toolTipBase = rgb(0x3A3A3A),
        .toolTipText = rgb(0xE6E6E6),
        .link = rgb(0x6CB6FF),
        .disabledText = rgb(0x7A7A7A),
        .frame = rgb(0x555555),
    },
    EditorColours{rgb(0x1E1E1E), rgb(0xDADADA), rgb(0xFFFFFF), rgb(0x264F78), rgb(0xFFFFFF),
                  rgb(0x262626), rgb(0x2B2B2B), rgb(0x9E9E9E), rgb(0xFF6B6B)},
    rgb(0xE6E6E6),
    rgb(0x1E1E1E),
    rgb(0x3D4B5C),
};

}  // namespace

Theme resolveTheme(ThemeChoice choice, DesktopScheme desktop) {
    switch (choice) {
        case ThemeChoice::Light:
            return Theme::Light;
        case ThemeChoice::Dark:
            return Theme::Dark;
        case ThemeChoice::FollowSystem:
            break;
    }
    return desktop == DesktopScheme::Dark ? Theme::Dark : Theme::Light;
}

double contrastRatio(Rgb a, Rgb b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    // The lighter colour goes on top, so the order of the arguments does not matter. The 0.05 also
    // keeps black from dividing by zero: white on black is 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

Rgb ThemeColours::gridCell(std::uint32_t programColour) const {
    if (programColour == kProgramWhite) {
        return gridCellWhite;
    }
    if (programColour == kProgramHighlight) {
        return gridCellHighlight;
    }
    // Any other colour is shown as asked (0x00BBGGRR).
    return {static_cast<std::uint8_t>(programColour), static_cast<std::uint8_t>(programColour >> 8),
            static_cast<std::uint8_t>(programColour >> 16)};
}

const ThemeColours& themeColours(Theme theme) {
    // The reference is to a constant that lasts as long as the program, so callers may keep it.
    return theme == Theme::Dark ? kDark : kLight;
}

}  // namespace nivra
