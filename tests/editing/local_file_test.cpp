// Files on disk as the open document: opened with the button and Ctrl+O, saved in their own
// encoding and line ends through the note's saving path, switched away from and quit like notes,
// changes by other programs, 另存为, recent files, pictures beside the file, the editor page
// without signing in.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <utility>

#include "app/app_texts.h"
#include "app/shell.h"
#include "editing/editing_texts.h"
#include "editing/local_file_handlers.h"
#include "editing/local_file_texts.h"
#include "support/handler_harness.h"
#include "fakes/engine/fake_engine.h"
#include "local_files/local_picture.h"
#include "local_files/recent_files.h"

namespace nivra::test {
namespace {

namespace fs = std::filesystem;

bool contains(const std::vector<std::string>& list, std::string_view item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

class LocalFiles : public ::testing::Test {
protected:
    static bool freshService() {
        standIn().clearFaults();
        standIn().putState(writerNotes());
        standIn().clearRequests();
        return true;
    }

    void SetUp() override {
        files = h.files() / "disk";
        fs::create_directories(files);
        recent = (h.files() / "config/nivra/recent-files").string();
        handlers = installLocalFileHandlers(h.context(), h.events(), h.editing().shared_from_this(),
                                            recent);
    }

    fs::path write(const std::string& name, std::string_view bytes) {
        const fs::path path = files / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // The button with no recent files goes straight to the dialog.
    void openWithButton(const fs::path& path) {
        h.toolkit().nextTextFileAnswer(path.string());
        h.toolkit().clickButton(Control::LocalFileButton);
        h.settle();
    }

    void saveWithCtrlS() {
        h.toolkit().typeCharacter(19);
        h.settle();
    }

    bool serviceReady = freshService();  // before the harness signs in
    EditingHarness h{standIn()};
    fs::path files;
    std::string recent;
    std::shared_ptr<LocalFileHandlers> handlers;
};

TEST_F(LocalFiles, TheButtonOpensAFileThatSavesBackInItsOwnBytes) {
    // GBK with CR LF line ends, in a folder and name with spaces and Chinese characters.
    const fs::path path = write("我的 笔记.md", "# \xD6\xD0\r\n\xCE\xC4\r\n");
    ASSERT_EQ(chmod(path.c_str(), 0604), 0);
    openWithButton(path);

    EXPECT_EQ(h.toolkit().editorGetText(), "# 中\n文\n");
    EXPECT_EQ(h.toolkit().text(Control::TitleEdit), gbk("我的 笔记.md"));
    EXPECT_TRUE(h.toolkit().titleReadOnly());
    EXPECT_EQ(h.toolkit().currentPage(), kEditorPage);
    EXPECT_EQ(h.state().openFilePath(), path.string());
    EXPECT_EQ(h.toolkit().watchedFile(), path.string());
    EXPECT_FALSE(h.toolkit().unsavedMarkShown());
    // The title box takes no typing while a file is open.
    h.toolkit().editTitle(gbk("别的名字"));
    EXPECT_EQ(h.toolkit().text(Control::TitleEdit), gbk("我的 笔记.md"));

    h.edit("# 中\n文 😀\n新行\n");
    EXPECT_TRUE(h.toolkit().unsavedMarkShown());
    // No pause or length autosave writes the file behind the writer's back.
    h.toolkit().advanceTime(EditingHandlers::kPauseAutosaveMs * 2);
    h.settle();
    EXPECT_EQ(test::readFileBytes(path), "# \xD6\xD0\r\n\xCE\xC4\r\n");

    saveWithCtrlS();
    EXPECT_EQ(test::readFileBytes(path),
              "# \xD6\xD0\r\n\xCE\xC4 \x94\x39\xFC\x36\r\n\xD0\xC2\xD0\xD0\r\n");
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0604u);
    EXPECT_FALSE(h.toolkit().unsavedMarkShown());
    EXPECT_TRUE(contains(h.statuses(), editing_texts::kSaved));
    // Nothing went to the service.
    EXPECT_TRUE(savesReceived(standIn()).empty());
    EXPECT_EQ(loadRecentFiles(recent), std::vector<std::string>{path.string()});
}

TEST_F(LocalFiles, WhatIsNoTextIsRefusedAndTheOpenDocumentStays) {
    h.openNote(kNoteA);
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"binary.md", std::string("\x89PNG\r\n\x1A\n\0\0", 10)},
        {"utf16.md", std::string("#\0 \0a\0", 6)},
        {"utf16-mark.md", std::string("\xFF\xFE#\0", 4)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        h.toolkit().nextTextFileAnswer(write(c.name, c.bytes).string());
        h.toolkit().pressOpenFileKey();
        h.settle();
        EXPECT_EQ(h.statuses().back(), local_file_texts::kFileNotText);
        EXPECT_EQ(h.state().openNoteId(), kNoteA.id);
        EXPECT_EQ(h.toolkit().editorGetText(), kNoteA.content);
        EXPECT_FALSE(h.toolkit().titleReadOnly());
    }
    h.toolkit().nextTextFileAnswer((files / "none.md").string());
    h.toolkit().pressOpenFileKey();
    EXPECT_EQ(h.statuses().back(), local_file_texts::kFileMissing);
}

TEST_F(LocalFiles, SwitchingAndQuittingSaveAFileAsTheyDoANote) {
    h.openNote(kNoteA);
    h.edit("笔记的新内容");
    const fs::path path = write("a.md",
                                "\xEF\xBB\xBF"
                                "old\n");
    h.toolkit().nextTextFileAnswer(path.string());
    h.toolkit().pressOpenFileKey();  // Ctrl+O from the editor page, a note open
    h.settle();
    EXPECT_EQ(storedContent(standIn(), 10101), "笔记的新内容");
    EXPECT_EQ(h.toolkit().editorGetText(), "old\n");

    h.edit("new\n");
    h.toolkit().nextMessageBoxAnswer(MessageBoxAnswer::Yes);  // 是否退出Nivra？
    EXPECT_TRUE(h.toolkit().requestClose());
    EXPECT_EQ(test::readFileBytes(path),
              "\xEF\xBB\xBF"
              "new\n");
    EXPECT_EQ(h.toolkit().messageBoxes(),
              std::vector<std::string>{std::string(app_texts::kQuitQuestion)});
}

TEST_F(LocalFiles, SigningOutLeavesAnOpenFileAndItsUnsavedTextAlone) {
    const fs::path path = write("kept.md", "old\n");
    openWithButton(path);
    h.edit("new\n");
    h.editing().forgetAccount(/*keepText=*/false);
    EXPECT_EQ(h.state().openFilePath(), path.string());
    EXPECT_EQ(h.toolkit().editorGetText(), "new\n");
    saveWithCtrlS();
    EXPECT_EQ(test::readFileBytes(path), "new\n");
}

TEST_F(LocalFiles, AnotherProgramsChangeIsReloadedWhenCleanAndAskedAboutOtherwise) {
    const fs::path path = write("shared.md", "one\n");
    openWithButton(path);

    // Clean: reloaded, still clean.
    write("shared.md", "two\r\n");
    h.toolkit().changeWatchedFile();
    h.settle();
    EXPECT_EQ(h.toolkit().editorGetText(), "two\n");
    EXPECT_FALSE(h.unsaved());
    EXPECT_TRUE(h.toolkit().messageBoxes().empty());

    // Our own save is no change.
    h.edit("two, mine\n");
    saveWithCtrlS();
    h.toolkit().changeWatchedFile();
    h.settle();
    EXPECT_TRUE(h.toolkit().messageBoxes().empty());
    EXPECT_EQ(test::readFileBytes(path), "two, mine\r\n");

    // Unsaved edits: asked; No keeps the editor's text, unsaved, and the disk's untouched.
    h.edit("mine again\n");
    write("shared.md", "theirs\n");
    h.toolkit().nextMessageBoxAnswer(MessageBoxAnswer::No);
    h.toolkit().changeWatchedFile();
    h.settle();
    EXPECT_EQ(h.toolkit().messageBoxes().back(), local_file_texts::kAskReload);
    EXPECT_EQ(h.toolkit().editorGetText(), "mine again\n");
    EXPECT_TRUE(h.unsaved());
    EXPECT_EQ(test::readFileBytes(path), "theirs\n");

    // Yes reloads.
    write("shared.md", "theirs, newer\n");
    h.toolkit().nextMessageBoxAnswer(MessageBoxAnswer::Yes);
    h.toolkit().changeWatchedFile();
    h.settle();
    EXPECT_EQ(h.toolkit().editorGetText(), "theirs, newer\n");
    EXPECT_FALSE(h.unsaved());
}

TEST_F(LocalFiles, ASaveOverAnUnseenChangeAsksFirst) {
    const fs::path path = write("b.md", "base\n");
    openWithButton(path);
    h.edit("mine\n");
    write("b.md", "theirs\n");  // the watcher has not told yet
    h.toolkit().nextMessageBoxAnswer(MessageBoxAnswer::No);
    saveWithCtrlS();
    EXPECT_EQ(test::readFileBytes(path), "theirs\n");
    EXPECT_EQ(h.toolkit().messageBoxes().back(), local_file_texts::kAskOverwrite);
    EXPECT_EQ(h.statuses().back(), std::string(editing_texts::kSaveFailed) +
                                       std::string(local_file_texts::kFileChanged));
    EXPECT_TRUE(h.unsaved());

    h.toolkit().nextMessageBoxAnswer(MessageBoxAnswer::Yes);
    saveWithCtrlS();
    EXPECT_EQ(test::readFileBytes(path), "mine\n");
    EXPECT_FALSE(h.unsaved());
}

TEST_F(LocalFiles, StrayBytesAreShownNotedAndWrittenBackWhereTheWriterLeftThem) {
    // UTF-8 with one Latin-1 byte: not GB18030 ("Les caf閟, d茅j脿 vu").
    const fs::path path = write("caf.md", "Les caf\xE9s, d\xC3\xA9j\xC3\xA0 vu\r\n");
    openWithButton(path);
    EXPECT_EQ(h.toolkit().editorGetText(), "Les caf\xEF\xBF\xBDs, déjà vu\n");
    EXPECT_EQ(h.statuses().back(), local_file_texts::kStrayBytesKept);
    h.edit(h.toolkit().editorGetText() + "é\n");
    saveWithCtrlS();
    EXPECT_EQ(test::readFileBytes(path), "Les caf\xE9s, d\xC3\xA9j\xC3\xA0 vu\r\n\xC3\xA9\r\n");
    EXPECT_FALSE(h.unsaved());
}

TEST_F(LocalFiles, ASaveOverAFileThatCannotBeReadBackIsRefusedWithItsReason) {
    const fs::path path = write("c.md", "base\n");
    openWithButton(path);
    h.edit("mine\n");
    fs::remove(path);
    ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);  // another program put a pipe there
    saveWithCtrlS();
    EXPECT_TRUE(fs::is_fifo(path));
    EXPECT_EQ(h.statuses().back(), std::string(editing_texts::kSaveFailed) +
                                       std::string(local_file_texts::kFileUnreadableOnDisk));
    EXPECT_TRUE(h.unsaved());
}

TEST_F(LocalFiles, SaveAsWritesTheNewFileAndTheRecentListOffersBoth) {
    const fs::path first = write("first.md", "text\r\n");
    openWithButton(first);
    h.edit("text, edited\n");
    const fs::path second = files / "第二.md";
    h.toolkit().nextSaveFileAnswer(second.string());
    h.toolkit().pressSaveAsKey();
    h.settle();
    EXPECT_EQ(h.toolkit().saveFileSuggestions(), std::vector<std::string>{first.string()});
    EXPECT_EQ(test::readFileBytes(second), "text, edited\r\n");
    EXPECT_EQ(test::readFileBytes(first), "text\r\n");
    EXPECT_EQ(h.toolkit().text(Control::TitleEdit), gbk("第二.md"));
    EXPECT_EQ(h.state().openFilePath(), second.string());
    EXPECT_FALSE(h.toolkit().unsavedMarkShown());

    // The button's menu: open another, then the recent files, newest first.
    h.toolkit().nextMenuIndex(2);
    h.toolkit().clickButton(Control::LocalFileButton);
    h.settle();
    const auto menus = h.toolkit().choiceMenus();
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(menus[0], (std::vector<std::string>{std::string(local_file_texts::kOpenAnotherFile),
                                                  gbk(second.string()), gbk(first.string())}));
    EXPECT_EQ(h.state().openFilePath(), first.string());
    EXPECT_EQ(h.toolkit().editorGetText(), "text\n");
}

TEST_F(LocalFiles, ASaveAsWhoseWaitSeesAnotherDocumentOpenedWritesNothing) {
    // 另存为 waits for a running save while events flow: a document the writer opens meanwhile
    // must not be written under the name chosen for the first.
    const fs::path first = write("first.md", "first\n");
    const fs::path other = write("other.md", "other\n");
    openWithButton(first);
    h.edit("first, edited\n");
    bool opened = false;
    h.toolkit().setDelayHook([&](int) {
        if (!std::exchange(opened, true)) {
            handlers->open(other.string());
        }
    });
    h.toolkit().clickButton(Control::SaveButton);  // a save runs...
    const fs::path chosen = files / "chosen.md";
    h.toolkit().nextSaveFileAnswer(chosen.string());
    h.toolkit().pressSaveAsKey();  // ...while 另存为 waits for it
    h.settle();
    ASSERT_TRUE(opened);
    EXPECT_FALSE(fs::exists(chosen));
    EXPECT_EQ(h.state().openFilePath(), other.string());
    EXPECT_EQ(h.toolkit().editorGetText(), "other\n");
    EXPECT_EQ(test::readFileBytes(first), "first, edited\n");
}

TEST_F(LocalFiles, APictureIsCopiedBesideTheFileAndLinkedRelatively) {
    const fs::path path = write("pics.md", "");
    openWithButton(path);
    const fs::path picture = write("my photo.png", "PNG BYTES");
    h.toolkit().nextOpenFileAnswer(gbk(picture.string()));
    h.toolkit().clickButton(Control::ImageButton);
    h.settle();
    EXPECT_EQ(h.toolkit().editorGetText(), "![my_photo.png](images/my_photo.png)");
    EXPECT_EQ(test::readFileBytes(files / "images/my_photo.png"), "PNG BYTES");
    // The preview asks for it by the program's address, which the engine reads from the
    // document's folder, told when the file was opened; the editor keeps the link.
    const std::string shown = h.previewScripts().back();
    EXPECT_NE(shown.find("![my_photo.png](nivra-picture:images/my_photo.png?v=9-"),
              std::string::npos)
        << shown;
    const auto told = fake_engine::fakeEngine().callsTo("wkeSetLocalPictures");
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].arguments[1].text, files.string());
}

// A FIFO is refused without waiting for a writer, a huge file without filling the disk; the
// writer hears why, and the editor gets no link.
TEST_F(LocalFiles, APictureThatIsNoFileOrTooLargeIsRefusedWithItsReason) {
    openWithButton(write("pics.md", ""));
    ASSERT_EQ(mkfifo((files / "fifo.png").c_str(), 0600), 0);
    write("huge.png", std::string(kLargestLocalPicture + 1, 'h'));
    const struct {
        const char* name;
        std::string_view status;
    } cases[] = {
        {"fifo.png", local_file_texts::kPictureNotAFile},
        {"huge.png", local_file_texts::kPictureTooLarge},
        {"none.png", local_file_texts::kPictureCopyFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        h.toolkit().nextOpenFileAnswer(gbk((files / c.name).string()));
        h.toolkit().clickButton(Control::ImageButton);
        h.settle();
        EXPECT_EQ(h.statuses().back(), c.status);
        EXPECT_EQ(h.toolkit().editorGetText(), "");
    }
    EXPECT_FALSE(fs::exists(files / "images"));
}

// Every editor update passes the preview source (caret moves included): the engine is told
// the folder when it changes only, and a note's preview gets no folder at all.
TEST_F(LocalFiles, ThePreviewEngineKnowsThePictureFolderOfTheOpenFileOnly) {
    const auto folders = [] {
        std::vector<std::string> told;
        for (const auto& call : fake_engine::fakeEngine().callsTo("wkeSetLocalPictures")) {
            told.push_back(call.arguments[1].text);
        }
        return told;
    };
    const std::size_t before = folders().size();
    write("my pic.png", "PNG");
    openWithButton(write("a.md", "![p](my%20pic.png)"));
    // The page gets the address whole, its escape kept through the pipeline's decoding.
    EXPECT_NE(h.previewScripts().back().find("](nivra-picture:my%20pic.png?v=3-"),
              std::string::npos)
        << h.previewScripts().back();
    h.edit("![p](my%20pic.png) x");
    h.edit("![p](my%20pic.png) xy");
    // A note replaces the file as the open document.
    h.openNote(kNoteA);
    h.edit("note");
    std::vector<std::string> told = folders();
    told.erase(told.begin(), told.begin() + static_cast<std::ptrdiff_t>(before));
    EXPECT_EQ(told, (std::vector<std::string>{files.string(), ""}));
}

TEST_F(LocalFiles, PublishingMakesTheFileANewNoteInTheChosenNotebook) {
    const fs::path path = write("游记.md", "# 出发\r\n第一天\r\n");
    openWithButton(path);
    h.state().update([](AppFields& fields) {
        fields.signedIn = true;
        fields.currentNotebookId = "102";
    });
    const std::size_t menuItems = 1 + 1 + 1;  // open another, this file, publish
    h.toolkit().nextMenuIndex(static_cast<int>(menuItems - 1));
    h.toolkit().clickButton(Control::LocalFileButton);
    h.settle();
    ASSERT_EQ(h.toolkit().choiceMenus().back().size(), menuItems);
    EXPECT_EQ(h.toolkit().choiceMenus().back().back(), local_file_texts::kPublish);
    EXPECT_EQ(h.statuses().back(), local_file_texts::kPublished);
    const nlohmann::json state = standIn().state();
    int found = 0;
    for (const auto& note : state.at("notes")) {
        if (note.at("title").get<std::string>() == "游记") {
            ++found;
            const auto& notebook = note.at("notebook_id");
            EXPECT_EQ(notebook.is_string() ? notebook.get<std::string>()
                                           : std::to_string(notebook.get<int>()),
                      "102");
            EXPECT_EQ(storedContent(standIn(), note.at("id").get<int>()), "# 出发\n第一天\n");
        }
    }
    EXPECT_EQ(found, 1);
    // The file stays the open document, untouched.
    EXPECT_EQ(h.state().openFilePath(), path.string());
    EXPECT_EQ(test::readFileBytes(path), "# 出发\r\n第一天\r\n");
}

TEST_F(LocalFiles, TheEditorPageNeedsNoSignInForAFileButTheDocumentsPageStaysGated) {
    h.events().pageAboutToChange = [this](int index) {
        return onPageAboutToChange(h.toolkit(), h.state(), index);
    };
    h.toolkit().clickTab(kSignInPage);  // allowed: the harness starts on the editor page
    ASSERT_EQ(h.toolkit().currentPage(), kSignInPage);
    h.toolkit().clickTab(kEditorPage);  // no file yet: gated
    EXPECT_EQ(h.toolkit().currentPage(), kSignInPage);
    h.settle();
    h.state().setSignedIn(false);
    h.toolkit().setDisabled(Control::Tabs, false);
    h.toolkit().setCurrentPage(kSignInPage);

    openWithButton(write("offline.md", "offline\n"));
    EXPECT_EQ(h.toolkit().currentPage(), kEditorPage);
    EXPECT_FALSE(h.state().signedIn());
    h.toolkit().clickTab(kDocumentsPage);
    EXPECT_EQ(h.toolkit().currentPage(), kEditorPage);
}

}  // namespace
}  // namespace nivra::test
