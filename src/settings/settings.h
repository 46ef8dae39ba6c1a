#pragma once

// The writer's settings: what the 设置 window changes and what the zoom keys remember. Kept in
// settings.json in the program's config folder (settings_file.h); this part only turns the
// file's text into values and back, so every odd file can be tried without a disk.

#include <optional>
#include <string>
#include <string_view>

#include "settings/window_place.h"

namespace nivra {

enum class ThemeChoice { Light, Dark, FollowSystem };

// Limits of each number; a value outside them in the file is not clamped but replaced by the
// default (a size of 1 or 500 is a damaged value, not a wish for the smallest or largest).
// The default itself may lie outside them when it stands for "the desktop's".
struct SettingRange {
    int lowest;
    int highest;
    int fallback;
    bool holds(int value) const {
        return value == fallback || (value >= lowest && value <= highest);
    }
};
// Points; the default 0 is the desktop's size for its fixed-width font.
inline constexpr SettingRange kEditorFontSizeRange{6, 72, 0};
// CSS pixels; 15 is the page's own size.
inline constexpr SettingRange kPreviewFontSizeRange{8, 72, 15};
// Scintilla's own zoom: points added to every style's size (its range is -10..20).
inline constexpr SettingRange kEditorZoomRange{-10, 20, 0};
// The preview's zoom in percent of its font size.
inline constexpr SettingRange kPreviewZoomRange{30, 300, 100};
// The editor's share of the room the two panes have, in thousandths; 500 the design's halves.
inline constexpr SettingRange kEditorShareRange{150, 850, 500};

struct Settings {
    ThemeChoice theme = ThemeChoice::FollowSystem;
    // UTF-8; "" is the desktop's fixed-width font.
    std::string editorFontFamily;
    int editorFontSize = kEditorFontSizeRange.fallback;
    int previewFontSize = kPreviewFontSizeRange.fallback;
    int editorZoom = kEditorZoomRange.fallback;
    int previewZoom = kPreviewZoomRange.fallback;
    // Where the main window was when it last closed; none before the first close.
    std::optional<WindowPlace> window;
    int editorShare = kEditorShareRange.fallback;
    // Focus mode: the caret's line kept at one height while typing, and every paragraph but
    // the caret's drawn faint.
    bool typewriterScrolling = false;
    bool dimOtherParagraphs = false;
    // English words checked against the en_US dictionary.
    bool spelling = true;

    bool operator==(const Settings&) const = default;
};

// The version this program writes. A file of a newer version is read for the keys this one
// knows (a later program adds keys, it does not change the meaning of these).
inline constexpr int kSettingsVersion = 1;

enum class SettingsReading {
    Read,           // every value came from the text or its default (missing keys)
    SomeValuesBad,  // a value of the wrong kind or out of range was replaced by its default
    Damaged,        // not a JSON object at all: every value is its default
};

struct ParsedSettings {
    Settings settings;
    SettingsReading reading = SettingsReading::Read;
};

ParsedSettings parseSettings(std::string_view text);
// The file's text for these settings (UTF-8 JSON, ending with a line feed).
std::string settingsText(const Settings& settings);

// The names the file uses for the theme ("light", "dark", "system").
std::string_view themeChoiceName(ThemeChoice choice);

}  // namespace nivra
