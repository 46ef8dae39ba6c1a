/*
 * Turns the settings' JSON text into a Settings value and back. parseSettings wraps the root
 * object in a Reader, whose typed methods look up one key each and overwrite their target only
 * with a value that passes; the targets start at their defaults, so a missing or refused value
 * leaves the default standing. Refusals gather in one flag, which becomes SomeValuesBad at the
 * end. settingsText writes the same keys, so a key has to be spelled alike in both functions or
 * its value is lost at the next start.
 */
#include "settings/settings.h"

#include <array>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

namespace nivra {
namespace {

using Json = nlohmann::json;

// Serves both directions, themeNamed for reading and themeChoiceName for writing. A choice without
// a row here would be saved as "system" and come back as FollowSystem.
constexpr std::array<std::pair<ThemeChoice, std::string_view>, 3> kThemeNames{{
    {ThemeChoice::Light, "light"},
    {ThemeChoice::Dark, "dark"},
    {ThemeChoice::FollowSystem, "system"},
}};

// The match is exact, case included: "Dark" finds nothing, and Reader::theme then counts it as a
// bad value.
std::optional<ThemeChoice> themeNamed(std::string_view name) {
    for (const auto& [choice, text] : kThemeNames) {
        if (text == name) {
            return choice;
        }
    }
    return std::nullopt;
}

// Far beyond any desktop, short of what would overflow when a size is added.
constexpr SettingRange kWindowCoordinateRange{-100000, 100000, 0};
// The fallback, 850, lies inside 200..20000, so holds() lets no width or height outside the limits
// through on its account.
constexpr SettingRange kWindowSideRange{kSmallestWindowSide, kLargestWindowSide,
                                        kFirstRunPlace.width};

// Reads the settings of one object, noting each value it had to refuse.
class Reader {
public:
    // Keeps a reference, not a copy: the JSON object must outlive the Reader.
    explicit Reader(const Json& object) : m_object(object) {}

    // Once set, the flag stays set, so one check after the last key covers them all.
    bool sawBadValue() const { return m_bad; }

    // A missing key returns early without a mark; a value of the wrong kind or size is marked and
    // leaves the target as it was.
    void number(const char* key, const SettingRange& range, int& target) {
        const Json* value = find(key);
        if (value == nullptr) {
            return;
        }
        // Only whole numbers: 11.5 or 1e400 is no font size the program wrote.
        if (value->is_number_integer()) {
            const auto wide = value->get<long long>();
            // The wide comparison comes before the cast, which could otherwise turn a huge number
            // into a plausible one: 4294967308 would become 12. The slack of 1000 lets a fallback
            // outside the limits reach holds(), such as the editor font size's 0 below its lowest
            // 6; a fallback further out than that would be refused here.
            if (wide >= range.lowest - 1000 && wide <= range.highest + 1000 &&
                range.holds(static_cast<int>(wide))) {
                target = static_cast<int>(wide);
                return;
            }
        }
        m_bad = true;
    }

    void text(const char* key, std::string& target) {
        const Json* value = find(key);
        if (value == nullptr) {
            return;
        }
        // A family name is one line of modest length; anything else did not come from the
        // settings window.
        if (value->is_string()) {
            const auto& s = value->get_ref<const std::string&>();
            // The length counts UTF-8 bytes, not characters: a name in Chinese characters of three
            // bytes each may have 66 of them.
            if (s.size() <= 200 && s.find_first_of("\n\r", 0) == std::string::npos &&
                s.find('\0') == std::string::npos) {
                target = s;
                return;
            }
        }
        m_bad = true;
    }

    void flag(const char* key, bool& target) {
        const Json* value = find(key);
        if (value == nullptr) {
            return;
        }
        // JSON true and false alone count; 1 or "true" is refused rather than converted.
        if (value->is_boolean()) {
            target = value->get<bool>();
            return;
        }
        m_bad = true;
    }

    // The window's place, taken whole or not at all: a place with one bad number is no place
    // the window had.
    void window(const char* key, std::optional<WindowPlace>& target) {
        const Json* value = find(key);
        if (value == nullptr) {
            return;
        }
        if (value->is_object()) {
            // A second Reader with its own flag judges the place by itself, so a bad value
            // elsewhere in the file does not cost the window its place.
            Reader inner(*value);
            WindowPlace place;
            inner.number("left", kWindowCoordinateRange, place.left);
            inner.number("top", kWindowCoordinateRange, place.top);
            inner.number("width", kWindowSideRange, place.width);
            inner.number("height", kWindowSideRange, place.height);
            inner.flag("maximised", place.maximised);
            // The inner reader passes over missing keys in silence. Without this check {"left":
            // 10} would give a place at 10, 50 of 850 x 700, half remembered and half default.
            // "maximised" may be missing and is then false.
            const bool complete = value->contains("left") && value->contains("top") &&
                                  value->contains("width") && value->contains("height");
            if (complete && !inner.sawBadValue()) {
                target = place;
                return;
            }
        }
        // Passes the inner refusal on to the outer flag, and also marks a "window" that is no
        // object or lacks a side.
        m_bad = true;
    }

    void theme(const char* key, ThemeChoice& target) {
        const Json* value = find(key);
        if (value == nullptr) {
            return;
        }
        if (value->is_string()) {
            if (const auto choice = themeNamed(value->get_ref<const std::string&>())) {
                target = *choice;
                return;
            }
        }
        m_bad = true;
    }

private:
    const Json* find(const char* key) const {
        const auto it = m_object.find(key);
        // A null counts as a missing key: the default stays and nothing is marked bad. The pointer
        // leads into the parsed document and is good only while that lives.
        return it == m_object.end() || it->is_null() ? nullptr : &*it;
    }

    const Json& m_object;
    bool m_bad = false;
};

}  // namespace

std::string_view themeChoiceName(ThemeChoice choice) {
    for (const auto& [c, text] : kThemeNames) {
        if (c == choice) {
            return text;
        }
    }
    // Reached when the value matches no row of the table; the name returned still reads back as a
    // valid choice.
    return "system";
}

ParsedSettings parseSettings(std::string_view text) {
    ParsedSettings parsed;
    // No exceptions; nlohmann-json (3.10 and later) parses and frees nested arrays without
    // recursion, so a file of a million brackets costs memory, not the stack.
    const Json root = Json::parse(text.begin(), text.end(), nullptr, false);
    // With exceptions off, a syntax error, empty text included, comes back as a discarded value.
    // Text such as [] parses well but has no keys to look up, so it is damaged too.
    if (root.is_discarded() || !root.is_object()) {
        parsed.reading = SettingsReading::Damaged;
        return parsed;
    }
    // Keys not asked for below are ignored without a mark, "version" among them.
    Reader reader(root);
    Settings& s = parsed.settings;
    reader.theme("theme", s.theme);
    reader.text("editorFontFamily", s.editorFontFamily);
    reader.number("editorFontSize", kEditorFontSizeRange, s.editorFontSize);
    reader.number("previewFontSize", kPreviewFontSizeRange, s.previewFontSize);
    reader.number("editorZoom", kEditorZoomRange, s.editorZoom);
    reader.number("previewZoom", kPreviewZoomRange, s.previewZoom);
    reader.window("window", s.window);
    reader.number("editorShare", kEditorShareRange, s.editorShare);
    reader.flag("typewriterScrolling", s.typewriterScrolling);
    reader.flag("dimOtherParagraphs", s.dimOtherParagraphs);
    reader.flag("spelling", s.spelling);
    // One bad value does not spoil the rest: with "editorFontSize" 500 and "theme" "dark", the
    // size stays 0, the theme is Dark and the reading is SomeValuesBad.
    if (reader.sawBadValue()) {
        parsed.reading = SettingsReading::SomeValuesBad;
    }
    return parsed;
}

std::string settingsText(const Settings& s) {
    // The library makes an object of this list because every element is a pair that starts with a
    // string.
    Json root = {
        {"version", kSettingsVersion},
        {"theme", std::string(themeChoiceName(s.theme))},
        {"editorFontFamily", s.editorFontFamily},
        {"editorFontSize", s.editorFontSize},
        {"previewFontSize", s.previewFontSize},
        {"editorZoom", s.editorZoom},
        {"previewZoom", s.previewZoom},
        {"editorShare", s.editorShare},
        {"typewriterScrolling", s.typewriterScrolling},
        {"dimOtherParagraphs", s.dimOtherParagraphs},
        {"spelling", s.spelling},
    };
    // Without a remembered place the key is left out, and parseSettings then gives none again.
    if (s.window) {
        const WindowPlace& w = *s.window;
        root["window"] = {{"left", w.left},
                          {"top", w.top},
                          {"width", w.width},
                          {"height", w.height},
                          {"maximised", w.maximised}};
    }
    return root.dump(1, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace nivra
