// The draft journal as the editor page drives it, and the offer of drafts after signing in.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "drafts/draft.h"
#include "drafts/draft_folder.h"
#include "editing/editing_texts.h"
#include "editing/local_file_handlers.h"
#include "support/handler_harness.h"

namespace nivra::test {
namespace {

namespace fs = std::filesystem;
namespace texts = editing_texts;

const std::string kAccount = "写作者";  // the writer's nickname (UTF-8 here)

class DraftsRecovery : public ::testing::Test {
protected:
    void SetUp() override {
        server.clearFaults();
        server.putState(writerNotes());
        server.clearRequests();
    }
    static fs::path accountFolder(EditingHarness& h, const std::string& account = kAccount) {
        return h.files() / "drafts" / accountFolderName(gbk(account));
    }
    static void signIn(EditingHarness& h) {
        h.editing().recoverDrafts(gbk(kAccount));
        h.settle();
    }
    static std::vector<std::string> fileNames(const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    StandInServer& server = standIn();
};

TEST_F(DraftsRecovery, EveryChangeIsJournaledUntilTheServiceAcceptsExactlyIt) {
    EditingHarness h(server);
    signIn(h);
    h.openNote(kNoteA);
    h.edit("草稿 😀\n第二行");
    h.toolkit().editTitle(gbk("草稿标题"));
    h.editing().journal().flush();
    const fs::path file = accountFolder(h) / "10101.json";
    const auto draft = decodeDraft(readFileBytes(file));
    ASSERT_TRUE(draft.has_value());
    EXPECT_EQ(draft->documentKey, "10101");
    EXPECT_EQ(draft->notebookId, "101");
    EXPECT_EQ(draft->content, "草稿 😀\n第二行");
    EXPECT_EQ(draft->title, "草稿标题");
    EXPECT_GT(draft->savedAt, 0);

    h.toolkit().clickButton(Control::SaveButton);
    h.settle();
    h.editing().journal().flush();
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(storedContent(server, 10101), "草稿 😀\n第二行");
}

TEST_F(DraftsRecovery, DifferingDraftsAreOfferedCorruptOnesSetAsideEqualOnesDropped) {
    EditingHarness h(server);
    const fs::path folder = accountFolder(h);
    fs::create_directories(folder);
    const auto put = [&](const fs::path& where, const Draft& draft) {
        fs::create_directories(where);
        std::ofstream(where / (draft.documentKey + ".json")) << encodeDraft(draft);
    };
    put(folder, {"10102", "101", "恢复的标题", "恢复的文字\n", "5", 1});
    put(folder, {"10201", "102", "笔记 C", "C 的内容", "9", 1});  // as the service has it
    std::ofstream(folder / "10103.json") << "{\"format\":1,\"note_";
    put(accountFolder(h, "别人"), {"10101", "101", "别人的", "别人的草稿", "2", 1});

    h.toolkit().nextMessageBoxAnswer(MessageBoxAnswer::Yes);
    signIn(h);
    // The question names the note.
    EXPECT_EQ(
        h.toolkit().messageBoxes(),
        std::vector<std::string>{std::string(texts::kRecoverDraft) + "\n" + gbk("恢复的标题")});
    EXPECT_EQ(h.toolkit().editorGetText(), "恢复的文字\n");
    EXPECT_EQ(h.toolkit().text(Control::TitleEdit), gbk("恢复的标题"));
    EXPECT_EQ(h.state().openNoteId(), "10102");
    EXPECT_EQ(h.state().openNoteNotebookId(), "101");
    EXPECT_EQ(h.toolkit().currentPage(), kEditorPage);
    EXPECT_TRUE(h.unsaved());
    EXPECT_TRUE(h.toolkit().unsavedMarkShown());
    const auto statuses = h.statuses();
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), texts::kCorruptDraftSetAside),
              statuses.end());
    // The recovered text in the editor is journaled again by the journal's writer thread; its
    // temporary file must not be listed.
    h.editing().journal().flush();
    const auto names = fileNames(folder);
    // .lock, the draft and its flushed copy, the corrupt one set aside
    ASSERT_EQ(names.size(), 4u);
    EXPECT_EQ(names[0], ".lock");
    EXPECT_EQ(names[1], "10102.json");
    EXPECT_EQ(names[2], "10102.json.synced");
    EXPECT_TRUE(names[3].starts_with("10103.json.corrupt-")) << names[3];
    EXPECT_TRUE(fs::exists(accountFolder(h, "别人") / "10101.json"));

    h.toolkit().clickButton(Control::SaveButton);
    h.settle();
    h.editing().journal().flush();
    EXPECT_EQ(storedContent(server, 10102), "恢复的文字\n");
    EXPECT_FALSE(fs::exists(folder / "10102.json"));
}

TEST_F(DraftsRecovery, ADeclinedDraftIsKeptAsideAndNotOfferedAgain) {
    EditingHarness h(server);
    const fs::path folder = accountFolder(h);
    fs::create_directories(folder);
    std::ofstream(folder / "10102.json")
        << encodeDraft({"10102", "101", "笔记 B", "不要了", "5", 1});
    h.toolkit().nextMessageBoxAnswer(MessageBoxAnswer::No);
    signIn(h);
    EXPECT_EQ(h.toolkit().messageBoxes().size(), 1u);
    EXPECT_EQ(h.state().openNoteId(), "");
    const auto names = fileNames(folder);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_TRUE(names[1].starts_with("10102.json.declined-")) << names[1];
    EXPECT_EQ(decodeDraft(readFileBytes(folder / names[1]))->content, "不要了");
    // The writer is told it is kept.
    const auto statuses = h.statuses();
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), texts::kEarlierDraftSetAside),
              statuses.end());

    signIn(h);
    EXPECT_EQ(h.toolkit().messageBoxes().size(), 1u);
}

TEST_F(DraftsRecovery, ASecondProgramOnTheSameAccountLeavesTheFirstOnesDraftsAlone) {
    EditingHarness first(server);
    const std::string shared = (first.files() / "drafts").string();
    EditingHarness second(server, shared);
    signIn(first);
    signIn(second);
    const auto statuses = second.statuses();
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), texts::kDraftsInUse), statuses.end());
    first.openNote(kNoteA);
    first.edit("第一个的");
    second.openNote(kNoteA);
    second.edit("第二个的");
    first.editing().journal().flush();
    second.editing().journal().flush();
    EXPECT_EQ(decodeDraft(readFileBytes(accountFolder(first) / "10101.json"))->content, "第一个的");
}

// Every draft below the folder that reads as one, set aside or not.
std::vector<std::string> contentsKept(const fs::path& folder) {
    std::vector<std::string> contents;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (const auto draft = decodeDraft(readFileBytes(entry.path()))) {
            contents.push_back(draft->content);
        }
    }
    return contents;
}

bool has(const std::vector<std::string>& list, std::string_view item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// A draft as an earlier run wrote it, with the version it was based on.
void putDraft(const fs::path& folder, const Draft& draft, std::string_view baseText,
              std::string_view baseTitle) {
    fs::create_directories(folder);
    nlohmann::json json = nlohmann::json::parse(encodeDraft(draft));
    json["base_text"] = baseText;
    json["base_title"] = baseTitle;
    std::ofstream(folder / (draft.documentKey + ".json")) << json.dump();
}

const std::string kCrashText = "第一行\n第二行\n崩溃前写的一行\n";

// The crash's draft of note A; the writer opens A before any offer came (its lookup failed at
// sign-in, or the list was quicker) and types.
TEST_F(DraftsRecovery, OpeningTheNoteOfAnEarlierDraftOffersItAndNeverWritesOverIt) {
    struct Case {
        const char* name;
        MessageBoxAnswer answer;
    };
    for (const Case& c :
         {Case{"declined", MessageBoxAnswer::No}, Case{"taken", MessageBoxAnswer::Yes}}) {
        SCOPED_TRACE(c.name);
        server.putState(writerNotes());
        EditingHarness h(server);
        const fs::path folder = accountFolder(h);
        putDraft(folder, {"10101", "101", "笔记 A", kCrashText, "2", 1}, kNoteA.content, "笔记 A");
        // Journaling into the account's folder, as after a sign-in whose lookups all failed.
        ASSERT_EQ(h.editing().journal().useAccount(gbk(kAccount)),
                  DraftJournal::AccountStatus::Ready);
        h.toolkit().nextMessageBoxAnswer(c.answer);
        h.openNote(kNoteA);
        h.settle();
        const std::string typed = h.toolkit().editorGetText() + "打开后写的";
        h.edit(typed);
        h.editing().journal().flush();

        const auto kept = contentsKept(folder);
        EXPECT_TRUE(has(kept, kCrashText) ||
                    (c.answer == MessageBoxAnswer::Yes && typed == kCrashText + "打开后写的"));
        EXPECT_TRUE(has(kept, typed));
        if (c.answer == MessageBoxAnswer::Yes) {
            EXPECT_EQ(
                h.toolkit().messageBoxes(),
                std::vector<std::string>{std::string(texts::kRecoverDraft) + "\n" + gbk("笔记 A")});
            EXPECT_EQ(typed, kCrashText + "打开后写的");
            h.toolkit().clickButton(Control::SaveButton);
            h.settle();
            EXPECT_EQ(storedContent(server, 10101), typed);
        }
    }
}

// The note was open before its account's drafts were known (the sign-in's recovery is the
// first to learn them): the draft is offered then rather than skipped as the open note's.
TEST_F(DraftsRecovery, TheOpenNotesEarlierDraftIsOfferedWhenItsAccountSignsIn) {
    EditingHarness h(server);
    putDraft(accountFolder(h), {"10101", "101", "笔记 A", kCrashText, "2", 1}, kNoteA.content,
             "笔记 A");
    h.openNote(kNoteA);
    h.toolkit().nextMessageBoxAnswer(MessageBoxAnswer::Yes);
    signIn(h);
    EXPECT_EQ(h.toolkit().editorGetText(), kCrashText);
    EXPECT_TRUE(h.unsaved());
}

// Written on the service's text S1; the note was then changed on the web (S2). Changes that do
// not overlap are joined at once; overlapping ones are never written over the web's without the
// writer choosing, and keeping the web's version keeps the draft aside.
TEST_F(DraftsRecovery, ARecoveredDraftIsMergedAgainstItsOwnBaseNotTheServiceCopy) {
    const std::string base = "第一行\n第二行\n第三行\n";
    const std::string draft = "第一行\n第二行\n第三行\n草稿加的一行\n";
    struct Case {
        const char* name;
        std::string web;
        int choice;  // -1: no question expected
        std::string stored;
    };
    const Case kCases[] = {
        {"apart: both kept", "网页上改的第一行\n第二行\n第三行\n", -1,
         "网页上改的第一行\n第二行\n第三行\n草稿加的一行\n"},
        {"overlapping, the draft chosen", "第一行\n第二行\n第三行\n网页加的一行\n", 0, draft},
        {"overlapping, the web's kept", "第一行\n第二行\n第三行\n网页加的一行\n", 1,
         "第一行\n第二行\n第三行\n网页加的一行\n"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        nlohmann::json notes = writerNotes();
        for (auto& note : notes["notes"]) {
            if (note["id"] == 10102) {
                note["content"] = c.web;
                note["autosave_control"] = 6;  // the draft was based on 5
            }
        }
        server.putState(notes);
        EditingHarness h(server);
        const fs::path folder = accountFolder(h);
        putDraft(folder, {"10102", "101", "笔记 B", draft, "5", 1}, base, "笔记 B");
        h.toolkit().nextMessageBoxAnswer(MessageBoxAnswer::Yes);
        if (c.choice >= 0) {
            h.toolkit().nextChoice(c.choice);
        }
        signIn(h);
        EXPECT_EQ(h.toolkit().choiceDialogs().size(), c.choice >= 0 ? 1u : 0u);
        h.toolkit().clickButton(Control::SaveButton);
        h.settle();
        h.editing().journal().flush();
        EXPECT_EQ(storedContent(server, 10102), c.stored);
        if (c.choice == 1) {
            EXPECT_TRUE(has(contentsKept(folder), draft));  // set aside, not lost
        }
        fs::remove_all(folder);
    }
}

// A draft kept before drafts held their base: when the note changed since, nothing is merged
// blind; the writer chooses, and keeping the other version keeps the draft aside.
TEST_F(DraftsRecovery, ADraftWithoutItsBaseAsksWhenTheNoteChangedSince) {
    struct Case {
        const char* name;
        std::string draftCounter;  // the service's is 5
        int choice;                // -1: no question expected
        std::string stored;
    };
    const Case kCases[] = {
        {"unchanged since: taken as it is", "5", -1, "旧草稿"},
        {"changed since, the draft chosen", "4", 0, "旧草稿"},
        {"changed since, the other kept", "4", 1, "B 的内容"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        server.putState(writerNotes());
        EditingHarness h(server);
        const fs::path folder = accountFolder(h);
        fs::create_directories(folder);
        std::ofstream(folder / "10102.json")
            << encodeDraft({"10102", "101", "笔记 B", "旧草稿", c.draftCounter, 1});
        h.toolkit().nextMessageBoxAnswer(MessageBoxAnswer::Yes);
        if (c.choice >= 0) {
            h.toolkit().nextChoice(c.choice);
        }
        signIn(h);
        EXPECT_EQ(h.toolkit().choiceDialogs().size(), c.choice >= 0 ? 1u : 0u);
        h.toolkit().clickButton(Control::SaveButton);
        h.settle();
        h.editing().journal().flush();
        EXPECT_EQ(storedContent(server, 10102), c.stored);
        EXPECT_TRUE(has(contentsKept(folder), "旧草稿") || c.stored == "旧草稿");
    }
}

// A file's draft, written without signing in, is offered by the next run at its start.
TEST_F(DraftsRecovery, AFilesDraftIsKeptSignedOutAndOfferedAtTheNextStart) {
    TempDir disk;
    const fs::path file = disk.writeFile("周报.md", "第一行\n");
    TempDir drafts;
    const std::string shared = (drafts.path() / "drafts").string();
    {
        EditingHarness first(server, shared);
        auto files = installLocalFileHandlers(first.context(), first.events(),
                                              first.editing().shared_from_this(),
                                              (first.files() / "recent").string());
        files->open(file.string());
        first.settle();
        first.edit("第一行\n没来得及保存的一行\n");
        first.editing().journal().flush();
    }  // killed: nothing saved
    EditingHarness next(server, shared);
    auto files =
        installLocalFileHandlers(next.context(), next.events(), next.editing().shared_from_this(),
                                 (next.files() / "recent").string());
    next.toolkit().nextMessageBoxAnswer(MessageBoxAnswer::Yes);
    files->recoverDrafts();
    next.settle();
    EXPECT_EQ(
        next.toolkit().messageBoxes(),
        std::vector<std::string>{std::string(texts::kRecoverDraft) + "\n" + gbk(file.string())});
    EXPECT_EQ(next.state().openFilePath(), file.string());
    EXPECT_EQ(next.toolkit().editorGetText(), "第一行\n没来得及保存的一行\n");
    EXPECT_TRUE(next.unsaved());
    next.toolkit().typeCharacter(19);
    next.settle();
    EXPECT_EQ(readFileBytes(file), "第一行\n没来得及保存的一行\n");
}

// A file's draft found when the file is opened again, after another program changed the file:
// taking the draft joins both changes in the editor, and nothing is written until the writer
// saves.
TEST_F(DraftsRecovery, AFilesDraftTakenAtItsOpeningIsJoinedWithChangesMadeOnDiskSince) {
    TempDir disk;
    const fs::path file = disk.writeFile("周报.md", "第一行\n第二行\n");
    TempDir drafts;
    const std::string shared = (drafts.path() / "drafts").string();
    {
        EditingHarness first(server, shared);
        auto files = installLocalFileHandlers(first.context(), first.events(),
                                              first.editing().shared_from_this(),
                                              (first.files() / "recent").string());
        files->open(file.string());
        first.settle();
        first.edit("第一行\n第二行\n草稿加的\n");
        first.editing().journal().flush();
    }
    disk.writeFile("周报.md", "别的程序改的第一行\n第二行\n");
    EditingHarness next(server, shared);
    auto files =
        installLocalFileHandlers(next.context(), next.events(), next.editing().shared_from_this(),
                                 (next.files() / "recent").string());
    next.toolkit().nextMessageBoxAnswer(MessageBoxAnswer::Yes);
    files->open(file.string());
    next.settle();
    EXPECT_EQ(
        next.toolkit().messageBoxes(),
        std::vector<std::string>{std::string(texts::kRecoverDraft) + "\n" + gbk(file.string())});
    EXPECT_EQ(next.toolkit().editorGetText(), "别的程序改的第一行\n第二行\n草稿加的\n");
    EXPECT_TRUE(next.unsaved());
    EXPECT_EQ(readFileBytes(file), "别的程序改的第一行\n第二行\n");
}

}  // namespace
}  // namespace nivra::test
