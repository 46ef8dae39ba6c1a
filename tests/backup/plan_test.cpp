/*
 * Checks how a backup folder is planned from the items recorded by the last run, the items the
 * service lists now and the names present in the folder. The plan gives each distinct listed item
 * a file name, says whether it must be moved or fetched, and names the files to retire. The tests
 * turn planned items into short strings so that a whole plan can be compared at once. Nothing here
 * touches the disk.
 */
#include <gtest/gtest.h>

#include "backup/backup_plan.h"

namespace nivra::backup {
namespace {

// Names an item may not take even when the folder is empty.
const std::set<std::string> kReserved = {"index.json", "images", "deleted"};

// One planned item written as "id:file[<-previous][ fetch]".
std::string describe(const PlannedItem& item) {
    // For example, a note 1 that was renamed and also changed reads "1:丙.md<-甲.md fetch". Without
    // a rename or a fetch the optional parts are left out.
    std::string text = item.id + ":" + item.file;
    if (item.renamed()) {
        text += "<-" + item.previousFile;
    }
    if (item.fetch) {
        text += " fetch";
    }
    return text;
}

// One call of planFolder and its result. Mind the field order: a recorded item is id, counter,
// file, while a listed item is id, title, counter.
struct PlanCase {
    const char* name;
    std::vector<RecordedItem> previous;
    std::vector<ListedItem> listing;
    // Names found in the folder, including ones no run recorded; those belong to the writer and
    // must not be taken or retired.
    std::set<std::string> present;
    std::vector<std::string> expected;
    // Recorded files that are present but whose item is no longer listed.
    std::vector<std::string> retired;
};

// A fetch is due when the counter differs, the item is new or its file is gone; a new title alone
// causes just a move. Recorded names are settled before new ones: with 同名.md recorded for note 2,
// note 1 gets 同名 (2).md although it is listed first. In the swap case each target is still
// occupied by the other note, so the moves cannot simply be done one after the other.
const PlanCase kCases[] = {
    {"first run fetches everything",
     {},
     {{"1", "甲", 3}, {"2", "乙", 0}},
     {},
     {"1:甲.md fetch", "2:乙.md fetch"},
     {}},
    {"unchanged counter and file: nothing to do",
     {{"1", 3, "甲.md"}},
     {{"1", "甲", 3}},
     {"甲.md", "index.json"},
     {"1:甲.md"},
     {}},
    {"changed counter is fetched again",
     {{"1", 3, "甲.md"}},
     {{"1", "甲", 4}},
     {"甲.md"},
     {"1:甲.md fetch"},
     {}},
    {"renamed note moves its file without reading it",
     {{"1", 3, "甲.md"}},
     {{"1", "丙", 3}},
     {"甲.md"},
     {"1:丙.md<-甲.md"},
     {}},
    {"renamed and changed: moved, then fetched",
     {{"1", 3, "甲.md"}},
     {{"1", "丙", 5}},
     {"甲.md"},
     {"1:丙.md<-甲.md fetch"},
     {}},
    {"deleted note is retired, new one fetched",
     {{"1", 3, "甲.md"}, {"2", 1, "乙.md"}},
     {{"1", "甲", 3}, {"3", "丁", 0}},
     {"甲.md", "乙.md"},
     {"1:甲.md", "3:丁.md fetch"},
     {"乙.md"}},
    {"recorded file gone from the folder (interrupted or removed): fetched",
     {{"1", 3, "甲.md"}},
     {{"1", "甲", 3}},
     {},
     {"1:甲.md fetch"},
     {}},
    {"recorded but gone and no longer listed: nothing to retire",
     {{"1", 3, "甲.md"}},
     {},
     {},
     {},
     {}},
    {"same titles are numbered in listing order",
     {},
     {{"1", "同名", 0}, {"2", "同名", 0}, {"3", "同名", 0}},
     {},
     {"1:同名.md fetch", "2:同名 (2).md fetch", "3:同名 (3).md fetch"},
     {}},
    {"an existing file keeps its name when a new note takes the same title",
     {{"2", 1, "同名.md"}},
     {{"1", "同名", 0}, {"2", "同名", 1}},
     {"同名.md"},
     {"1:同名 (2).md fetch", "2:同名.md"},
     {}},
    {"two notes that swap titles swap files",
     {{"1", 1, "a.md"}, {"2", 1, "b.md"}},
     {{"1", "b", 1}, {"2", "a", 1}},
     {"a.md", "b.md"},
     {"1:b.md<-a.md", "2:a.md<-b.md"},
     {}},
    {"names differing only in letter case collide",
     {},
     {{"1", "Note", 0}, {"2", "NOTE", 0}},
     {},
     {"1:Note.md fetch", "2:NOTE (2).md fetch"},
     {}},
    {"hostile titles stay inside the folder",
     {},
     {{"1", "../../x", 0}, {"2", "/etc/passwd", 0}, {"3", "CON", 0}, {"4", "..", 0}},
     {},
     {"1:_.._x.md fetch", "2:_etc_passwd.md fetch", "3:_CON.md fetch", "4:未命名.md fetch"},
     {}},
    {"a present name no run recorded is the writer's: a new note takes another",
     {},
     {{"1", "甲", 0}, {"2", "note", 0}},
     {"甲.md", "NOTE.md"},
     {"1:甲 (2).md fetch", "2:note (2).md fetch"},
     {}},
    {"a renamed note does not take the writer's name",
     {{"1", 3, "甲.md"}},
     {{"1", "乙", 3}},
     {"甲.md", "乙.md"},
     {"1:乙 (2).md<-甲.md"},
     {}},
    {"the writer's file is never retired",
     {{"1", 3, "甲.md"}},
     {},
     {"甲.md", "乙.md"},
     {},
     {"甲.md"}},
    {"a name recorded for two notes belongs to the first",
     {{"1", 1, "甲.md"}, {"2", 1, "甲.md"}},
     {{"1", "甲", 1}, {"2", "甲", 1}},
     {"甲.md"},
     {"1:甲.md", "2:甲 (2).md fetch"},
     {}},
    {"an item listed twice is planned once",
     {},
     {{"1", "甲", 0}, {"1", "甲", 0}},
     {},
     {"1:甲.md fetch"},
     {}},
};

TEST(PlanFolder, IncrementalCases) {
    for (const PlanCase& c : kCases) {
        SCOPED_TRACE(c.name);
        // The extension is added to the title, so 甲 becomes 甲.md.
        const FolderPlan plan = planFolder(c.previous, c.listing, c.present, ".md", kReserved);
        std::vector<std::string> described;
        for (const PlannedItem& item : plan.items) {
            described.push_back(describe(item));
        }
        // The order counts too: items are expected in listing order.
        EXPECT_EQ(described, c.expected);
        EXPECT_EQ(plan.retired, c.retired);
    }
}

TEST(PlanFolder, NotebookFoldersAvoidTheReservedNames) {
    // Folders are planned with an empty extension. Index.json collides with index.json because
    // letter case is ignored, and its number goes before the .json in the title.
    const FolderPlan plan = planFolder({}, {{"1", "deleted", 0}, {"2", "Index.json", 0}}, {}, "",
                                       {"index.json", "deleted"});
    ASSERT_EQ(plan.items.size(), 2u);
    EXPECT_EQ(plan.items[0].file, "deleted (2)");
    EXPECT_EQ(plan.items[1].file, "Index (2).json");
}

TEST(NumberedName, NumbersBeforeTheExtension) {
    EXPECT_EQ(numberedName("a.md", 2), "a (2).md");
    EXPECT_EQ(numberedName("folder", 3), "folder (3)");
    // Only the last dot starts the extension, so the number lands after .tar.
    EXPECT_EQ(numberedName("x.tar.gz", 2), "x.tar (2).gz");
}

}  // namespace
}  // namespace nivra::backup
