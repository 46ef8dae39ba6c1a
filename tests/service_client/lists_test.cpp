// The lookups callers make in a list the client read: a note by its id, and the note a create
// just added.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "service_client/service_lists.h"

namespace nivra {
namespace {

// The counter stays unset and the notebook is the same for each entry, so the cases below differ
// only in id and title.
ListedNote listed(const char* id, const char* title) {
    return {id, title, std::nullopt, "101"};
}

TEST(ServiceLists, FindListedGivesTheEntryOfTheIdOrNothing) {
    const std::vector<ListedNote> list = {listed("1001", "甲"), listed("1002", "乙"),
                                          listed("", "无编号")};
    // Compares addresses, not contents: the result must point into the caller's list, so it is
    // good only as long as that list is.
    EXPECT_EQ(findListed(list, "1002"), &list[1]);
    EXPECT_EQ(findListed(list, "100"), nullptr) << "a prefix of an id";
    EXPECT_EQ(findListed(list, "10021"), nullptr);
    EXPECT_EQ(findListed(std::vector<ListedNote>{}, "1001"), nullptr);
}

// known holds the ids listed before the create, and after is the list read once the create is
// done.
struct NewCase {
    const char* name;
    std::vector<ListedNote> after;
    std::vector<std::string> known;
    const char* title;
    const char* expected;  // the id; nullptr for none
};

// A note must pass both tests, title and unknown id, and the last that does wins. With ids 1, 7, 2
// and known {2}, note 2 is lowest of the title but known, so 7 is the answer.
TEST(ServiceLists, NewlyListedIsTheLastUnknownNoteOfTheTitle) {
    const NewCase kCases[] = {
        {"the new note", {listed("1", "甲"), listed("2", "乙")}, {"1"}, "乙", "2"},
        {"only known notes of the title",
         {listed("1", "甲"), listed("2", "乙")},
         {"1", "2"},
         "乙",
         nullptr},
        {"no note of the title", {listed("1", "甲")}, {}, "乙", nullptr},
        {"two new of the title: the one created last, at the bottom",
         {listed("5", "乙"), listed("3", "乙")},
         {},
         "乙",
         "3"},
        {"a known note of the title below the new one",
         {listed("1", "甲"), listed("7", "乙"), listed("2", "乙")},
         {"2"},
         "乙",
         "7"},
        {"the title compared byte for byte",
         {listed("1", "乙 "), listed("2", "乙")},
         {},
         "乙 ",
         "1"},
        {"an empty list", {}, {}, "乙", nullptr},
    };
    for (const NewCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const ListedNote* found = newlyListed(c.after, c.known, c.title);
        // Null becomes a text no case uses as an id, so both outcomes go through one comparison
        // and a failure prints readable values.
        const std::string got = found != nullptr ? found->id : "(none)";
        EXPECT_EQ(got, c.expected != nullptr ? c.expected : "(none)");
    }
}

}  // namespace
}  // namespace nivra
