// Spelling against the system's en_US dictionary (hunspell-en-us, which scripts/setup installs).

#include "prose/spell_checker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/temp_dir.h"

namespace nivra::test {
namespace {

// Opens a checker from a list of folders and reads the result as a pair: a problem code, and a
// checker that is there when the code is None. The first test needs the installed dictionary, the
// second builds folders that lack one.
TEST(SpellChecker, KnowsEnglishSuggestsAndTakesTheWritersWords) {
    OpenedSpelling opened = openSpelling(systemDictionaryFolders());
    ASSERT_EQ(opened.problem, SpellingProblem::None) << "hunspell-en-us is not installed";
    SpellChecker& checker = *opened.checker;
    for (const char* word : {"hello", "writer's", "writer’s", "don't", "Tuesday"}) {
        EXPECT_TRUE(checker.known(word)) << word;
    }
    for (const char* word : {"helo", "writting", "teh", "Nivra"}) {
        EXPECT_FALSE(checker.known(word)) << word;
        EXPECT_FALSE(checker.known(word)) << word << " (asked again, from the cache)";
    }
    const auto suggestions = checker.suggestions("writting");
    EXPECT_LE(suggestions.size(), 8u);
    EXPECT_NE(std::find(suggestions.begin(), suggestions.end(), "writing"), suggestions.end());
    // The loop above has already had "Nivra" answered as unknown, twice, so adding it must also
    // override a remembered answer.
    checker.add("Nivra");
    EXPECT_TRUE(checker.known("Nivra"));
}

TEST(SpellChecker, NoDictionaryInTheFoldersIsSaidAsSuch) {
    TempDir dir;
    dir.writeFile("en_US.aff", "SET UTF-8\n");  // the .dic is missing
    dir.writeFile("fr_FR.dic", "1\nmot\n");
    // A folder that does not exist must be passed over like one without a full en_US pair.
    const OpenedSpelling opened = openSpelling({dir.path(), dir.path() / "absent"});
    EXPECT_EQ(opened.problem, SpellingProblem::NoDictionary);
    EXPECT_EQ(opened.checker, nullptr);
}

}  // namespace
}  // namespace nivra::test
