// The themes: which one a choice gives on each desktop, and that every text the program
// paints stands out from what it is painted on.

#include "settings/theme.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nivra::test {
namespace {

// Follows colours from the user's choice to what is painted. A choice and the desktop's scheme
// resolve to a theme, the theme gives a set of colours, and pairs of ink and ground from that set
// are measured with contrastRatio. The ratio is checked against known figures, because the tests
// of legibility and darkness rest on it. An explicit choice wins over an opposite desktop, and an
// unknown desktop counts as light only when the choice is to follow it.
TEST(Theme, AChoiceGivesItsThemeAndFollowingTheDesktopDefaultsToLight) {
    struct Case {
        ThemeChoice choice;
        DesktopScheme desktop;
        Theme expected;
    };
    const Case kCases[] = {
        {ThemeChoice::Light, DesktopScheme::Dark, Theme::Light},
        {ThemeChoice::Dark, DesktopScheme::Light, Theme::Dark},
        {ThemeChoice::Dark, DesktopScheme::Unknown, Theme::Dark},
        {ThemeChoice::FollowSystem, DesktopScheme::Dark, Theme::Dark},
        {ThemeChoice::FollowSystem, DesktopScheme::Light, Theme::Light},
        {ThemeChoice::FollowSystem, DesktopScheme::Unknown, Theme::Light},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(resolveTheme(c.choice, c.desktop), c.expected)
            << static_cast<int>(c.choice) << " on " << static_cast<int>(c.desktop);
    }
}

// The ratio is (lighter + 0.05) / (darker + 0.05) in relative luminance, so white on black gives
// 1.05 / 0.05 = 21 in either order, and a colour on itself gives 1. The grey of 119 on white comes
// to about 4.48, just under the 4.5 asked of the themes below.
TEST(Theme, ContrastRatioMatchesTheWcagFigures) {
    EXPECT_NEAR(contrastRatio({0, 0, 0}, {255, 255, 255}), 21.0, 1e-9);
    EXPECT_NEAR(contrastRatio({255, 255, 255}, {0, 0, 0}), 21.0, 1e-9);
    EXPECT_NEAR(contrastRatio({119, 119, 119}, {255, 255, 255}), 4.48, 0.01);
    EXPECT_NEAR(contrastRatio({18, 52, 86}, {18, 52, 86}), 1.0, 1e-9);
}

struct Pair {
    std::string what;
    Rgb ink;
    Rgb ground;
};

// A colour is only checked for contrast if it is listed here, so a new text or background needs
// its own row. Grid grounds go through gridCell, which turns the colour a grid asks for into the
// one the theme shows.
std::vector<Pair> textPairs(const ThemeColours& t) {
    std::vector<Pair> pairs = {
        {"editor text", t.editor.ink, t.editor.paper},
        {"editor text on the current line", t.editor.ink, t.editor.currentLine},
        {"editor selected text", t.editor.selectedInk, t.editor.selection},
        {"editor margin", t.editor.marginInk, t.editor.margin},
        // A line, not text, but as easy to see as text is.
        {"misspelling's line", t.editor.misspelt, t.editor.paper},
        {"grid cell", t.gridCellText, t.gridCell(0xFFFFFF)},
        {"grid cell under the pointer", t.gridCellText, t.gridCell(0xC0C0C0)},
    };
    // The light theme has no widget colours and yields the first seven pairs alone; the dark one
    // adds these nine.
    if (const auto& w = t.widgets) {
        pairs.insert(pairs.end(), {
                                      {"window text", w->windowText, w->window},
                                      {"field text", w->text, w->base},
                                      {"field text, alternate rows", w->text, w->alternateBase},
                                      {"placeholder", w->placeholderText, w->base},
                                      {"button text", w->buttonText, w->button},
                                      {"highlighted text", w->highlightedText, w->highlight},
                                      {"tool tip", w->toolTipText, w->toolTipBase},
                                      {"link in a field", w->link, w->base},
                                      {"link in the window", w->link, w->window},
                                  });
    }
    return pairs;
}

// 4.5 is the WCAG AA minimum for text of normal size.
TEST(Theme, EveryTextHasAtLeastAaContrastInBothThemes) {
    for (Theme theme : {Theme::Light, Theme::Dark}) {
        for (const Pair& p : textPairs(themeColours(theme))) {
            EXPECT_GE(contrastRatio(p.ink, p.ground), 4.5)
                << p.what << " in the " << (theme == Theme::Dark ? "dark" : "light") << " theme";
        }
    }
}

TEST(Theme, TheDarkThemeIsDarkAndTheLightKeepsTheDesktopsWidgets) {
    const ThemeColours& dark = themeColours(Theme::Dark);
    // Stops the test here if the colours are absent, since the next line dereferences them.
    ASSERT_TRUE(dark.widgets.has_value());
    // Against black, a ratio below 2 means a luminance below 0.05, as (L + 0.05) / 0.05 < 2.
    EXPECT_LT(contrastRatio(dark.widgets->base, {0, 0, 0}), 2.0);
    EXPECT_LT(contrastRatio(dark.editor.paper, {0, 0, 0}), 2.0);
    EXPECT_LT(contrastRatio(dark.gridCell(0xFFFFFF), {0, 0, 0}), 2.0);
    EXPECT_FALSE(themeColours(Theme::Light).widgets.has_value());
    // The brackets around Rgb keep the macro from splitting its argument at the commas.
    EXPECT_EQ(themeColours(Theme::Light).gridCell(0xFFFFFF), (Rgb{255, 255, 255}));
    // A colour outside the two the grids use is shown as asked, red in the low byte.
    EXPECT_EQ(dark.gridCell(0x0000FF), (Rgb{255, 0, 0}));
}

}  // namespace
}  // namespace nivra::test
