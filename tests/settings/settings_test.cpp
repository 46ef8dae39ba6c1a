// The settings file: every odd text gives usable settings, and what the program writes it
// reads back.

#include "settings/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "settings/settings_file.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"

namespace nivra::test {
namespace {

namespace fs = std::filesystem;

// Runs settings text through the parser and back in memory, then through real files in a temporary
// folder. Text goes in by parseSettings and comes out by settingsText, while loadSettings and
// saveSettings do the same on a path and also report the state of the file. The table and round
// trip compare the complete Settings value as well as the reported reading, so a setting that is
// lost or half taken shows even when the report is right. A default-built Settings is the expected
// answer wherever a text or file cannot be used.
Settings withTheme(ThemeChoice theme) {
    Settings s;
    s.theme = theme;
    return s;
}

// The three readings part by how far the text gets. Damaged means it is no JSON object at all, so
// nothing is taken. SomeValuesBad means the object parsed but a known key holds something
// unusable, and that key alone falls back to its default: a size of 20 beside a preview size of 0
// keeps the 20. Read covers the rest, unknown keys and null values included.
TEST(SettingsText, OddTextsGiveTheDefaultsForWhatTheyGetWrong) {
    struct Case {
        const char* name;
        std::string text;
        SettingsReading reading;
        // Left as {} in a row, this is the defaults.
        Settings expected;
    };
    // Each expected value starts from the defaults and changes just the fields its text sets, so
    // comparing whole values also proves that the other fields were left alone.
    Settings dark = withTheme(ThemeChoice::Dark);
    Settings bigEditor;
    bigEditor.editorFontSize = 20;
    Settings named;
    named.editorFontFamily = "文泉驿等宽微米黑";
    Settings zoomed;
    // Both numbers sit exactly on a limit and must be accepted. The row after theirs tries 21 and
    // 29, which must both be refused in one text.
    zoomed.editorZoom = -10;
    zoomed.previewZoom = 300;
    Settings placed;
    // A negative left is a real place, on a screen left of the first one, so a check for numbers
    // below zero would wrongly drop it.
    placed.window = WindowPlace{-1200, 30, 1000, 640, true};
    Settings comfortable;
    comfortable.editorShare = 650;
    comfortable.typewriterScrolling = true;
    comfortable.dimOtherParagraphs = true;
    // Spelling is on by default, as the row giving "spelling": true beside a dark theme expects no
    // other change. Only false can show that the key is read.
    comfortable.spelling = false;
    // The large numbers each aim at a different conversion. 4294967307 is 2^32 + 11, so cutting it
    // to 32 bits before the range check would leave a plausible size of 11. 1e300 fits a double
    // but no 64-bit integer. A window left of 2147483647 is a valid int, but adding its width of
    // 800 overflows. The deeply nested rows would exhaust the stack of code that recurses once per
    // bracket; the first is Damaged because its outermost value is an array, the second is Read
    // because the nesting sits under an unknown key.
    const Case kCases[] = {
        {"empty text", "", SettingsReading::Damaged, {}},
        {"cut short", R"({"theme": "dark")", SettingsReading::Damaged, {}},
        {"an array", R"(["dark"])", SettingsReading::Damaged, {}},
        {"a string", R"("dark")", SettingsReading::Damaged, {}},
        {"null", "null", SettingsReading::Damaged, {}},
        {"byte order mark and nothing", "\xEF\xBB\xBF", SettingsReading::Damaged, {}},
        {"invalid UTF-8 in a string",
         "{\"editorFontFamily\": \"\xFF\xFE\"}",
         SettingsReading::Damaged,
         {}},
        {"empty object", "{}", SettingsReading::Read, {}},
        {"one known key", R"({"theme": "dark"})", SettingsReading::Read, dark},
        {"unknown keys beside it", R"({"theme": "dark", "spelling": true, "x": [1, {}]})",
         SettingsReading::Read, dark},
        {"newer version", R"({"version": 99, "theme": "dark", "focus": {"typewriter": 1}})",
         SettingsReading::Read, dark},
        {"null is a missing value", R"({"theme": null})", SettingsReading::Read, {}},
        {"unknown theme", R"({"theme": "solarized"})", SettingsReading::SomeValuesBad, {}},
        {"theme of the wrong kind", R"({"theme": 1})", SettingsReading::SomeValuesBad, {}},
        {"theme name in other case", R"({"theme": "Dark"})", SettingsReading::SomeValuesBad, {}},
        {"editor size 0 is the desktop's", R"({"editorFontSize": 0})", SettingsReading::Read, {}},
        {"editor size 5", R"({"editorFontSize": 5})", SettingsReading::SomeValuesBad, {}},
        {"preview size 0", R"({"previewFontSize": 0})", SettingsReading::SomeValuesBad, {}},
        {"size 500", R"({"editorFontSize": 500})", SettingsReading::SomeValuesBad, {}},
        {"negative size", R"({"previewFontSize": -16})", SettingsReading::SomeValuesBad, {}},
        {"size as text", R"({"editorFontSize": "20"})", SettingsReading::SomeValuesBad, {}},
        {"fractional size", R"({"editorFontSize": 11.5})", SettingsReading::SomeValuesBad, {}},
        {"size past int", R"({"editorFontSize": 4294967307})", SettingsReading::SomeValuesBad, {}},
        {"size past int64", R"({"editorFontSize": 1e300})", SettingsReading::SomeValuesBad, {}},
        // The parser refuses a number no double holds: the whole file is unreadable.
        {"number past double", R"({"editorFontSize": 1e400})", SettingsReading::Damaged, {}},
        {"a good size beside a bad one", R"({"editorFontSize": 20, "previewFontSize": 0})",
         SettingsReading::SomeValuesBad, bigEditor},
        {"zoom at its limits", R"({"editorZoom": -10, "previewZoom": 300})", SettingsReading::Read,
         zoomed},
        {"zoom past its limits",
         R"({"editorZoom": 21, "previewZoom": 29})",
         SettingsReading::SomeValuesBad,
         {}},
        {"Chinese family", R"({"editorFontFamily": "文泉驿等宽微米黑"})", SettingsReading::Read,
         named},
        {"family with a line break",
         R"({"editorFontFamily": "a\nb"})",
         SettingsReading::SomeValuesBad,
         {}},
        {"family with a NUL",
         R"({"editorFontFamily": "a\u0000b"})",
         SettingsReading::SomeValuesBad,
         {}},
        {"family far too long",
         "{\"editorFontFamily\": \"" + std::string(5000, 'a') + "\"}",
         SettingsReading::SomeValuesBad,
         {}},
        {"window place on a screen left of the first",
         R"({"window": {"left": -1200, "top": 30, "width": 1000, "height": 640,
                        "maximised": true}})",
         SettingsReading::Read, placed},
        // A place with one bad number is no place the window had: none is taken.
        {"window place without its height",
         R"({"window": {"left": 10, "top": 30, "width": 1000}})",
         SettingsReading::SomeValuesBad,
         {}},
        {"window too small to use",
         R"({"window": {"left": 10, "top": 30, "width": 20, "height": 640}})",
         SettingsReading::SomeValuesBad,
         {}},
        {"window at an overflowing place",
         R"({"window": {"left": 2147483647, "top": 0, "width": 800, "height": 600}})",
         SettingsReading::SomeValuesBad,
         {}},
        {"window maximised as a number",
         R"({"window": {"left": 0, "top": 0, "width": 800, "height": 600, "maximised": 1}})",
         SettingsReading::SomeValuesBad,
         {}},
        {"window as a list", R"({"window": [0, 0, 800, 600]})", SettingsReading::SomeValuesBad, {}},
        {"split, focus and spelling",
         R"({"editorShare": 650, "typewriterScrolling": true, "dimOtherParagraphs": true,
             "spelling": false})",
         SettingsReading::Read, comfortable},
        {"split past its limit", R"({"editorShare": 990})", SettingsReading::SomeValuesBad, {}},
        {"spelling as text", R"({"spelling": "no"})", SettingsReading::SomeValuesBad, {}},
        {"duplicate key: the last wins", R"({"theme": "light", "theme": "dark"})",
         SettingsReading::Read, dark},
        {"deep nesting",
         std::string(200000, '[') + std::string(200000, ']'),
         SettingsReading::Damaged,
         {}},
        {"deep nesting under a key",
         "{\"x\": " + std::string(100000, '[') + std::string(100000, ']') +
             ", \"theme\": \"dark\"}",
         SettingsReading::Read, dark},
    };
    for (const Case& c : kCases) {
        // Adds the row's name to a failure message. The checks below are EXPECT, so one failing
        // row does not stop the later ones.
        SCOPED_TRACE(c.name);
        const ParsedSettings parsed = parseSettings(c.text);
        EXPECT_EQ(parsed.reading, c.reading);
        EXPECT_EQ(parsed.settings, c.expected);
    }
}

// Writer and reader must agree on key names, escaping and limits. A value the reader refused would
// come back as its default, so the fields are set to limits and awkward values that would expose a
// mismatch.
TEST(SettingsText, WhatIsWrittenReadsBackTheSame) {
    Settings s;
    s.theme = ThemeChoice::Light;
    // The quotation marks and the backslash have to be escaped in JSON, and the Chinese characters
    // have to survive as UTF-8.
    s.editorFontFamily = "Noto Sans Mono CJK SC \"引号\" \\";
    // Taking the ends of the ranges checks that the limits themselves are allowed: a reader
    // comparing with < where <= is needed would report SomeValuesBad.
    s.editorFontSize = kEditorFontSizeRange.highest;
    s.previewFontSize = kPreviewFontSizeRange.lowest;
    s.editorZoom = kEditorZoomRange.lowest;
    s.previewZoom = kPreviewZoomRange.highest;
    // The largest width goes with the smallest height, and both positions are negative, so one
    // place tries both size limits and the signs.
    s.window = WindowPlace{-3840, -20, kLargestWindowSide, kSmallestWindowSide, true};
    s.editorShare = kEditorShareRange.lowest;
    s.typewriterScrolling = true;
    s.dimOtherParagraphs = true;
    s.spelling = false;
    // Each theme has its own name in the text, so each needs its own trip. This replaces the Light
    // set above.
    for (ThemeChoice theme : {ThemeChoice::Light, ThemeChoice::Dark, ThemeChoice::FollowSystem}) {
        s.theme = theme;
        const ParsedSettings parsed = parseSettings(settingsText(s));
        EXPECT_EQ(parsed.reading, SettingsReading::Read);
        EXPECT_EQ(parsed.settings, s);
    }
}

// Every file of the JSON parsing suite (valid, invalid and either): no crash, no exception,
// and the settings are always within their limits.
TEST(SettingsText, TheJsonParsingSuiteNeverGivesUnusableSettings) {
    // Counted so that an empty folder cannot pass as success.
    int files = 0;
    for (const auto& entry : fs::directory_iterator(paths::jsonConformanceDir())) {
        SCOPED_TRACE(entry.path().filename().string());
        // The bytes go to the parser as they are on disk, so invalid UTF-8 reaches it unchanged.
        const ParsedSettings parsed = parseSettings(readFileBytes(entry.path()));
        const Settings& s = parsed.settings;
        // Since the settings must also equal the defaults, these four checks hold the defaults
        // themselves to their ranges.
        EXPECT_TRUE(kEditorFontSizeRange.holds(s.editorFontSize));
        EXPECT_TRUE(kPreviewFontSizeRange.holds(s.previewFontSize));
        EXPECT_TRUE(kEditorZoomRange.holds(s.editorZoom));
        EXPECT_TRUE(kPreviewZoomRange.holds(s.previewZoom));
        // None of the suite's texts is an object holding one of our keys.
        EXPECT_EQ(s, Settings{});
        // Its "n_" files are no JSON; none may be taken for settings.
        if (entry.path().filename().string().starts_with("n_")) {
            // Only the "n_" files have a fixed reading here. A valid text may be Damaged too, when
            // its outermost value is not an object, or Read when it is.
            EXPECT_EQ(parsed.reading, SettingsReading::Damaged);
        }
        ++files;
    }
    // A loop over no files would check nothing and still succeed.
    EXPECT_GT(files, 300);
}

TEST(SettingsFile, MissingFileGivesDefaultsAndSavingMakesAPrivateFile) {
    TempDir dir;
    // Neither "config" nor "nivra" exists yet, so the save has to create the folders before it can
    // write the file.
    const fs::path file = dir.path() / "config" / "nivra" / "settings.json";
    const LoadedSettings first = loadSettings(file);
    EXPECT_EQ(first.state, SettingsFileState::Missing);
    EXPECT_EQ(first.settings, Settings{});

    // The values differ from those of a first load, so the second load cannot succeed by handing
    // back defaults.
    Settings dark = withTheme(ThemeChoice::Dark);
    dark.window = WindowPlace{120, 80, 1280, 900, false};
    dark.editorShare = 380;
    ASSERT_TRUE(saveSettings(file, dark));
    // Masking with perms::all leaves out the set-id and sticky bits and compares the ordinary
    // nine: read and write for the owner, nothing for anyone else.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // The folder needs the owner's execute bit as well, without which the file in it could not be
    // opened.
    EXPECT_EQ(fs::status(file.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
    const LoadedSettings again = loadSettings(file);
    EXPECT_EQ(again.state, SettingsFileState::Read);
    EXPECT_EQ(again.settings, dark);
}

// The load itself puts the damaged text aside, before any save, so a user's hand-edited file can
// still be recovered after the program writes a new one.
TEST(SettingsFile, ADamagedFileIsKeptAsideAndNotOverwrittenByTheNextSave) {
    TempDir dir;
    // The theme is readable before the text breaks off, yet defaults are expected: nothing is
    // salvaged from a text that does not parse.
    const fs::path file = dir.writeFile("settings.json", "{\"theme\": \"dark\", oops");
    const LoadedSettings loaded = loadSettings(file);
    EXPECT_EQ(loaded.state, SettingsFileState::Damaged);
    EXPECT_EQ(loaded.settings, Settings{});
    EXPECT_EQ(readFileBytes(dir.path() / "settings.json.damaged"), "{\"theme\": \"dark\", oops");
    ASSERT_TRUE(saveSettings(file, withTheme(ThemeChoice::Light)));
    // Looked at again after the save, which must write to the original name and leave the copy
    // alone.
    EXPECT_EQ(readFileBytes(dir.path() / "settings.json.damaged"), "{\"theme\": \"dark\", oops");
    EXPECT_EQ(loadSettings(file).settings.theme, ThemeChoice::Light);
}

TEST(SettingsFile, AFolderOrAFifoInItsPlaceIsLeftAloneAndGivesDefaults) {
    TempDir dir;
    const fs::path folder = dir.path() / "settings.json";
    fs::create_directory(folder);
    // Unreadable, unlike Damaged, means there was no text to judge, so nothing is put aside.
    EXPECT_EQ(loadSettings(folder).state, SettingsFileState::Unreadable);
    const fs::path fifo = dir.path() / "fifo.json";
    // An ASSERT, because without the fifo the load below would meet a missing file and test
    // something else.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Must not wait for a writer on the other end.
    EXPECT_EQ(loadSettings(fifo).state, SettingsFileState::Unreadable);
    // Checked after both loads, to show that neither thing was renamed, removed or replaced by a
    // file.
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_TRUE(fs::is_directory(folder));
}

}  // namespace
}  // namespace nivra::test
