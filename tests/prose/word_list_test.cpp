// The writer's word list: odd files read as the words they hold, and adding keeps every word
// already there.

#include "prose/word_list.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace nivra::test {
namespace {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

// Checks the word list as text and as a file. parseWordList and wordListText must undo each other,
// and addToWordList must merge a word into what the file holds at that moment. Input that is no
// word, and a path that is no regular file, must leave things as they were.
TEST(WordList, OddTextsGiveTheWordsTheyHold) {
    struct Case {
        const char* name;
        std::string text;
        Words expected;
    };
    // A bad line is dropped whole, never cut down to its good part: "caf" before the stray \xC3 is
    // not kept, nor the start of the 5000 letters. The NUL case passes a length because the string
    // would otherwise end at "a"; 14 also takes in the literal's closing NUL, which makes a last
    // line of its own.
    const Case kCases[] = {
        {"empty", "", {}},
        {"one a line", "Nivra\nmarkdown\n", {"Nivra", "markdown"}},
        {"no final line end", "Nivra\nmarkdown", {"Nivra", "markdown"}},
        {"CRLF and spaces around", "  Nivra \r\n\tmarkdown\r\n", {"Nivra", "markdown"}},
        {"blank lines and repeats", "\n\nNivra\n\nNivra\n", {"Nivra"}},
        {"a line with a space is no word", "two words\nok\n", {"ok"}},
        {"NUL and control bytes", std::string("a\0b\nok\n\x1b[31m\n", 14), {"ok"}},
        {"invalid UTF-8", "caf\xC3\nok\n\xFF\xFE\n", {"ok"}},
        {"overlong encoding", "\xC0\xAF\nok\n", {"ok"}},
        {"Chinese and accents are words", "简书\ncafé\n", {"简书", "café"}},
        {"far too long", std::string(5000, 'a') + "\nok\n", {"ok"}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseWordList(c.text), c.expected);
        // What the program writes reads back the same.
        EXPECT_EQ(parseWordList(wordListText(c.expected)), c.expected);
    }
}

TEST(WordList, AddingKeepsTheFilesWordsAndMakesAPrivateFile) {
    TempDir dir;
    // Neither folder exists yet, so the first add has to create both.
    const fs::path file = dir.path() / "config" / "nivra" / "words";
    EXPECT_EQ(addToWordList(file, "Nivra"), WordListChange::Added);
    // Exactly 0600: the mask covers the group's and others' bits, so any extra permission fails.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(file.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(addToWordList(file, "Nivra"), WordListChange::AlreadyThere);
    // Another program (or a hand) changed the file meanwhile: its words stay.
    {
        // The inner block closes the stream, so the line is on disk before the next add reads the
        // file.
        std::ofstream out(file, std::ios::app | std::ios::binary);
        out << "handwritten\r\n";
    }
    EXPECT_EQ(addToWordList(file, "writerly"), WordListChange::Added);
    // The file's order is kept with the new word last, and the CRLF is not part of "handwritten".
    EXPECT_EQ(loadWordList(file), (Words{"Nivra", "handwritten", "writerly"}));
    for (std::string_view bad : {std::string_view(""), std::string_view("two words"),
                                 std::string_view("line\nbreak"), std::string_view("\xFF")}) {
        EXPECT_EQ(addToWordList(file, bad), WordListChange::NotAWord);
    }
    // The four refused words left the file's three in place.
    EXPECT_EQ(loadWordList(file).size(), 3u);
}

TEST(WordList, AFifoOrAFolderInItsPlaceIsReadAsNoWordsAndLeftAlone) {
    TempDir dir;
    const fs::path fifo = dir.path() / "words";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A plain blocking open of a FIFO for reading waits until someone opens it for writing, and
    // the test would hang here.
    EXPECT_TRUE(loadWordList(fifo).empty());  // must not wait for a writer
    EXPECT_TRUE(fs::is_fifo(fifo));
    const fs::path folder = dir.path() / "folder";
    fs::create_directory(folder);
    EXPECT_TRUE(loadWordList(folder).empty());
    // The word itself is valid, so the answer is NotWritten and not NotAWord.
    EXPECT_EQ(addToWordList(folder, "word"), WordListChange::NotWritten);
    EXPECT_TRUE(fs::is_directory(folder));
}

}  // namespace
}  // namespace nivra::test
