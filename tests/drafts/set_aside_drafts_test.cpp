// The drafts set aside in a folder of drafts: their names taken apart, their listing (both
// copies as one, the unreadable kept in the list), their removal, and the start of a text as
// the list shows it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "drafts/draft.h"
#include "drafts/draft_folder.h"
#include "drafts/set_aside_drafts.h"
#include "support/temp_dir.h"

namespace nivra {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

TEST(SetAsideNames, AreTakenApartOrRefused) {
    struct Case {
        std::string_view name;
        std::optional<SetAsideName> parsed;
    };
    const Case cases[] = {
        {"10101.json.declined-1700000000",
         SetAsideName{"10101", false, "declined-1700000000", "declined", 1700000000, 1}},
        {"10101.json.synced.earlier-1700000001-3",
         SetAsideName{"10101", true, "earlier-1700000001-3", "earlier", 1700000001, 3}},
        {"file-00ff00ff00ff00ff.json.corrupt-5",
         SetAsideName{"file-00ff00ff00ff00ff", false, "corrupt-5", "corrupt", 5, 1}},
        // A name no usable key: a corrupt draft still listed by its name.
        {"a b.json.corrupt-7", SetAsideName{"a b", false, "corrupt-7", "corrupt", 7, 1}},
        // Drafts in use, their temporaries, the lock, other files.
        {"10101.json", std::nullopt},
        {"10101.json.synced", std::nullopt},
        {"10101.json.tmp", std::nullopt},
        {"10101.json.synced.tmp", std::nullopt},
        {".lock", std::nullopt},
        {".json.declined-1", std::nullopt},
        {"10101.txt.declined-1", std::nullopt},
        {"10101.json.declined-", std::nullopt},
        {"10101.json.declined-12x", std::nullopt},
        {"10101.json.declined-1-", std::nullopt},
        {"10101.json.-1", std::nullopt},
        {"10101.json.Declined-1", std::nullopt},
        {"10101.json.declined-99999999999999999999999", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseSetAsideName(c.name), c.parsed) << c.name;
    }
}

Draft draftOf(std::string key, std::string content, std::int64_t savedAt) {
    Draft draft{std::move(key), "101", "标题", std::move(content), "", savedAt};
    return draft;
}

void writeFile(const fs::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(SetAsideDrafts, AreListedNewestFirstWithTheUnreadableKeptAndDraftsInUseLeftOut) {
    TempDir dir;
    const fs::path folder = dir.path() / "user-1";
    DraftFolder drafts(folder.string());
    ASSERT_TRUE(drafts.prepare());
    // Set aside with both copies; the flushed copy newer than the quick one (a quick copy
    // lost to a power cut and written again older is not a case; the newer whole one counts).
    ASSERT_TRUE(drafts.write(draftOf("10101", "甲", 100)));
    ASSERT_TRUE(drafts.writeNewest(draftOf("10101", "甲的新版本", 200)));
    ASSERT_TRUE(drafts.setAside("10101.json", "declined"));
    // Names written as setAside leaves them, with known times.
    writeFile(folder / "10102.json.earlier-1700000300", encodeDraft(draftOf("10102", "乙", 1)));
    writeFile(folder / "10102.json.synced.earlier-1700000300",
              encodeDraft(draftOf("10102", "乙 较新", 2)));
    writeFile(folder / "10103.json.earlier-1700000300-2", encodeDraft(draftOf("10103", "丙", 3)));
    writeFile(folder / "10104.json.corrupt-1700000100", "{\"format\": 1, \"note_id\"");
    // Another document's draft under this name is not shown as this one's.
    writeFile(folder / "10105.json.declined-1700000200", encodeDraft(draftOf("10106", "丁", 4)));
    // Only the flushed copy left.
    writeFile(folder / "10107.json.synced.declined-1700000050",
              encodeDraft(draftOf("10107", "戊", 5)));
    // A draft in use is not set aside.
    ASSERT_TRUE(drafts.write(draftOf("10108", "在用", 6)));

    const auto listed = listSetAsideDrafts(folder.string());
    std::vector<std::string> keys;
    std::vector<std::string> contents;
    for (const auto& one : listed) {
        EXPECT_EQ(one.folder, folder.string());
        keys.push_back(one.name.documentKey);
        contents.push_back(one.draft ? one.draft->content : "(unreadable)");
    }
    // The one set aside just now is newest; the same second's second one before its first.
    EXPECT_EQ(keys,
              (std::vector<std::string>{"10101", "10103", "10102", "10105", "10104", "10107"}));
    EXPECT_EQ(contents, (std::vector<std::string>{"甲的新版本", "丙", "乙 较新", "(unreadable)",
                                                  "(unreadable)", "戊"}));
    EXPECT_EQ(listed[2].newestName, "10102.json.earlier-1700000300");
    EXPECT_EQ(listed[2].syncedName, "10102.json.synced.earlier-1700000300");
    EXPECT_EQ(listed[5].newestName, "");
}

// What a hostile disk may hold under a set-aside name: all of it listed, as unreadable.
TEST(SetAsideDrafts, OddFilesUnderSetAsideNamesAreListedUnreadable) {
    TempDir dir;
    const fs::path folder = dir.path();
    writeFile(folder / "\xFF\xFE.json.corrupt-9", encodeDraft(draftOf("10101", "甲", 1)));
    writeFile(folder / "10102.json.declined-8", std::string("{\"format\":1\0\xFF}", 14));
    writeFile(folder / "10103.json.declined-7", "");
    fs::create_directory(folder / "10104.json.declined-6");
    fs::create_symlink("/dev/zero", folder / "10105.json.declined-5");
    const auto listed = listSetAsideDrafts(folder.string());
    std::vector<std::string> keys;
    for (const auto& one : listed) {
        keys.push_back(one.name.documentKey);
        EXPECT_FALSE(one.draft.has_value()) << one.name.documentKey;
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"\xFF\xFE", "10102", "10103", "10104", "10105"}));
}

TEST(SetAsideDrafts, RemovingTakesBothCopiesAndNothingElse) {
    TempDir dir;
    const fs::path folder = dir.path();
    writeFile(folder / "10101.json.declined-10", encodeDraft(draftOf("10101", "甲", 1)));
    writeFile(folder / "10101.json.synced.declined-10", encodeDraft(draftOf("10101", "甲", 1)));
    writeFile(folder / "10101.json.declined-11", encodeDraft(draftOf("10101", "甲 另一次", 2)));
    writeFile(folder / "10101.json", encodeDraft(draftOf("10101", "在用", 3)));
    auto listed = listSetAsideDrafts(folder.string());
    ASSERT_EQ(listed.size(), 2u);
    ASSERT_EQ(listed[1].name.suffix, "declined-10");
    EXPECT_TRUE(removeSetAsideDraft(listed[1]));
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder)) {
        left.push_back(entry.path().filename().string());
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"10101.json", "10101.json.declined-11"}));
    // Gone already (another window of the list chose it too): nothing to fail on.
    EXPECT_TRUE(removeSetAsideDraft(listed[1]));
}

TEST(TextStart, IsTheFirstLineWithTextCutAtACharacter) {
    struct Case {
        std::string_view text;
        std::size_t max;
        std::string_view start;
    };
    const Case cases[] = {
        {"", 10, ""},
        {"\n  \t\n\r\n", 10, ""},
        {"第一行\n第二行", 10, "第一行"},
        {"\n\n  # 标题  \n正文", 10, "# 标题"},
        {"a \t  b\r\n", 10, "a b"},
        {"一二三四五六", 6, "一二三四五六"},
        {"一二三四五六七", 6, "一二三四五…"},
        {"ab cd", 3, "ab…"},
        {"😀😀😀", 2, "😀…"},
        {"\xE4\xB8", 5, "\xE4\xB8"},  // a cut sequence as it stands, never split further
    };
    for (const Case& c : cases) {
        EXPECT_EQ(textStart(c.text, c.max), c.start) << c.text;
    }
}

}  // namespace
}  // namespace nivra
