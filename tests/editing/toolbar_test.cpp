#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "editing/download.h"
#include "editing/editing_texts.h"
#include "support/handler_harness.h"
#include "support/temp_dir.h"
#include "text/conversions.h"

namespace nivra::test {
namespace {

namespace texts = editing_texts;
namespace fs = std::filesystem;

class Toolbar : public ::testing::Test {
protected:
    // Loops over cases call this again by hand, so a storage fault added for one case cannot reach
    // the next.
    void SetUp() override {
        server.clearFaults();
        server.putState(writerNotes());
        server.clearRequests();
    }

    StandInServer& server = standIn();
};

// Copies the text constants into strings, because a vector of strings does not compare with a list
// of views. Comparing whole lists also catches an extra, missing or misplaced status.
std::vector<std::string> statusList(std::initializer_list<std::string_view> items) {
    return {items.begin(), items.end()};
}

TEST_F(Toolbar, UndoAndRedoShowTheirStatusEveryTime) {
    EditingHarness h(server);
    // Both clicks come before any edit, so the statuses follow the click and not a change in the
    // text.
    h.toolkit().clickButton(Control::UndoButton);  // nothing to undo
    h.toolkit().clickButton(Control::RedoButton);  // nothing to redo
    EXPECT_EQ(h.statuses(), statusList({texts::kUndone, texts::kRedone}));

    h.edit("写了");
    h.toolkit().clickButton(Control::UndoButton);
    EXPECT_EQ(h.toolkit().editorGetText(), "");
    h.toolkit().clickButton(Control::RedoButton);
    EXPECT_EQ(h.toolkit().editorGetText(), "写了");
    // The list runs from the start of the test, so it holds the two statuses of the empty clicks
    // followed by the two new ones.
    EXPECT_EQ(h.statuses(),
              statusList({texts::kUndone, texts::kRedone, texts::kUndone, texts::kRedone}));
}

TEST_F(Toolbar, CtrlSSavesAndTheCharacterItselfStaysOut) {
    EditingHarness h(server);
    h.openNote(kNoteA);
    h.toolkit().typeCharacter('x');
    // 19 is the control character that Ctrl+S produces, S being the 19th letter. It must start a
    // save without entering the text.
    h.toolkit().typeCharacter(19);
    h.settle();
    EXPECT_EQ(h.toolkit().editorGetText(), "x" + kNoteA.content);
    ASSERT_EQ(savesReceived(server).size(), 1u);
    EXPECT_EQ(storedContent(server, 10101), "x" + kNoteA.content);
}

TEST_F(Toolbar, InsertImagePutsTheLinkAtTheCaretOnceUploaded) {
    TempDir folder;
    // The bytes are compared after the upload, so the content need not be a real image; the line
    // break and the \x89 byte would show any text conversion on the way.
    const std::string bytes = "\x89PNG\r\n\x1a\nnot really a picture";
    const fs::path picture = folder.writeFile("pic 1.png", bytes);
    EditingHarness h(server);
    h.openNote(kNoteA);
    h.edit("前文后文");
    // Positions count UTF-8 bytes: 前文 is two characters of three bytes, so it spans 0 to 6. The
    // link must go in at the caret, after the selection and without replacing it.
    h.toolkit().setEditorSelection(0, 6);  // 前文 selected, the caret after it
    h.toolkit().nextOpenFileAnswer(gbk(picture.string()));
    h.toolkit().clickButton(Control::ImageButton);
    // Checked before settle(), so the status has to appear on the click itself and not when the
    // upload ends.
    EXPECT_EQ(h.statuses(), statusList({texts::kUploadingImage}));
    h.settle();

    const std::string text = h.toolkit().editorGetText();
    const std::string prefix = "前文![pic 1.png](";
    ASSERT_TRUE(text.starts_with(prefix)) << text;
    ASSERT_TRUE(text.ends_with(")后文")) << text;
    // The 7 bytes taken off the end are the closing bracket, 1, and 后文, 6. What remains between
    // the prefix and them is the address.
    const std::string address = text.substr(prefix.size(), text.size() - prefix.size() - 7);
    EXPECT_EQ(server.fetch(address).body, bytes);
    // The link grew the preview enough for an autosave; no failure was shown.
    EXPECT_EQ(h.statuses(), statusList({texts::kUploadingImage, texts::kAutosaving}));
}

TEST_F(Toolbar, InsertImageInsertsNothingWhenThereIsNoAddressAndSaysWhy) {
    // Each row is one way to end up without an address. A cancelled dialog takes precedence over
    // the path, and storageFails makes the upload itself fail for a file that is fine.
    struct Case {
        const char* name;
        bool cancelled;
        std::string path;  // "": an image that exists
        bool storageFails;
        std::string_view failure;
    };
    TempDir folder;
    const fs::path picture = folder.writeFile("pic.png", "bytes");
    std::filesystem::create_directory(folder.path() / "pictures");
    // Opening a pipe with no writer for reading normally blocks, so this case would hang the test
    // if the kind of file were not checked first.
    ASSERT_EQ(mkfifo((folder.path() / "pipe.png").c_str(), 0600), 0);
    // Growing an empty file to one byte over the limit tests the exact boundary without writing
    // that much data.
    std::filesystem::resize_file(folder.writeFile("huge.png", ""), kMaxImageBytes + 1);
    const Case kCases[] = {
        {"dialog cancelled", true, "", false, {}},
        {"file that cannot be read", false, "/nonexistent/folder/x.png", false,
         texts::kImageUnreadable},
        {"a folder", false, (folder.path() / "pictures").string(), false, texts::kImageIsFolder},
        {"a pipe", false, (folder.path() / "pipe.png").string(), false, texts::kImageIsPipe},
        {"a device", false, "/dev/zero", false, texts::kImageIsDevice},
        {"too large", false, (folder.path() / "huge.png").string(), false, texts::kImageTooLarge},
        {"upload without an address", false, "", true, texts::kImageUploadFailed},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        SetUp();
        if (c.storageFails) {
            // The prefix "/" matches every path on the storage server, and without "times" the
            // fault stays until the next SetUp.
            server.addFault({{"server", "storage"}, {"path_prefix", "/"}, {"status", 500}});
        }
        EditingHarness h(server);
        h.openNote(kNoteA);
        if (c.cancelled) {
            h.toolkit().nextOpenFileAnswer(std::nullopt);
        } else {
            h.toolkit().nextOpenFileAnswer(!c.path.empty() ? gbk(c.path) : gbk(picture.string()));
        }
        h.toolkit().clickButton(Control::ImageButton);
        h.settle();
        EXPECT_EQ(h.toolkit().editorGetText(), kNoteA.content);
        // A cancelled dialog must leave no trace: no status, and not even a worker thread started.
        if (c.cancelled) {
            EXPECT_TRUE(h.statuses().empty());
            EXPECT_EQ(h.toolkit().threadsStarted(), 0);
        } else {
            // The uploading status comes first even when the file turns out to be unusable, and
            // the reason then follows it.
            EXPECT_EQ(h.statuses(), statusList({texts::kUploadingImage, c.failure}));
        }
    }
}

// An upload that ends after the writer opened another note belongs to the note it was started
// for: inserted there when that note is open again, else put on the clipboard and said so,
// never into the other note and never reported as a failure.
TEST_F(Toolbar, AnUploadEndingAfterAnotherNoteWasOpenedKeepsItsLinkForItsNote) {
    const OpenedNote kNoteB{"10102", "101", "笔记 B", "另一篇"};
    TempDir folder;
    const fs::path picture = folder.writeFile("late.png", "\x89PNG\r\n\x1a\nlate");
    // The upload starts from note A both times. What differs is which note is open when it ends:
    // B, or A again after a detour through B.
    for (const bool backToTheFirst : {false, true}) {
        SCOPED_TRACE(backToTheFirst ? "the first note open again" : "another note open");
        SetUp();
        // The storage answers only once the test has switched notes.
        server.addFault(
            {{"server", "storage"}, {"path_prefix", "/"}, {"times", 1}, {"delay_ms", 1500}});
        EditingHarness h(server);
        h.openNote(kNoteA);
        h.toolkit().nextOpenFileAnswer(gbk(picture.string()));
        h.toolkit().clickButton(Control::ImageButton);
        // Opened without settling first, so the delayed upload is still running when the note
        // changes.
        h.openNote(kNoteB);
        if (backToTheFirst) {
            h.openNote(kNoteA);
        }
        h.settle();
        const std::string text = h.toolkit().editorGetText();
        if (backToTheFirst) {
            EXPECT_TRUE(text.starts_with("![late.png](")) << text;
            EXPECT_TRUE(h.toolkit().clipboard().empty());
            // Only the two unwanted statuses are ruled out here, since inserting the link changes
            // the note and may bring an autosave status too.
            for (const std::string& status : h.statuses()) {
                EXPECT_NE(status, std::string(texts::kImageUploadFailed));
                EXPECT_NE(status, std::string(texts::kImageLinkCopied));
            }
        } else {
            EXPECT_EQ(text, kNoteB.content);
            EXPECT_TRUE(h.toolkit().clipboard().starts_with("![late.png](http"))
                << h.toolkit().clipboard();
            EXPECT_EQ(h.statuses(), statusList({texts::kUploadingImage, texts::kImageLinkCopied}));
        }
    }
}

// Pins the naming rule by examples, each title going in as it is and the expected name written out
// in full.
TEST(SafeFileName, KeepsTheNameInsideTheFolderAndOffDevices) {
    struct Case {
        const char* title;
        const char* name;
    };
    // Separators, reserved characters and control characters become underscores, and dots and
    // spaces at the ends go: "../x" turns into "_x". If nothing is left, the name is 未命名. Device
    // names get a leading underscore whatever their case or extension, but COM10 and CONSOLE are
    // ordinary names. The control-character title is split in two because "\x01c" would be read as
    // a single hex escape.
    const Case kCases[] = {
        {"笔记", "笔记"},
        {"../x", "_x"},
        {"a/b", "a_b"},
        {"..\\..\\x", "_.._x"},
        {"a:b*c?d\"e<f>g|h", "a_b_c_d_e_f_g_h"},
        {"a\tb\x01"
         "c\x7f",
         "a_b_c_"},
        {" .hidden. ", "hidden"},
        {" . ", "未命名"},
        {"...", "未命名"},
        {"", "未命名"},
        {"CON", "_CON"},
        {"con.txt", "_con.txt"},
        {"Lpt9.tar.gz", "_Lpt9.tar.gz"},
        {"aux .md", "_aux .md"},
        {"COM10", "COM10"},
        {"CONSOLE", "CONSOLE"},
        {"🙂 日记", "🙂 日记"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(safeFileName(c.title), c.name);
    }
}

// Inherits the server and its reset from Toolbar, and adds one call that performs a whole download
// in a harness of its own.
class Download : public Toolbar {
protected:
    // Opens a note with this title and content, renames the title box (the download keeps the
    // title the note was opened with), downloads into `folder` (program text).
    std::vector<std::string> download(std::string_view title, std::string_view content,
                                      const std::string& folder) {
        EditingHarness h(server);
        h.openNote({"10101", "101", std::string(title), std::string(content)});
        h.toolkit().setText(Control::TitleEdit, gbk("改过的标题"));
        // An empty folder stands for a cancelled dialog. The answer must be queued before the
        // click.
        h.toolkit().nextFolderAnswer(folder);
        h.toolkit().clickButton(Control::DownloadButton);
        EXPECT_EQ(h.toolkit().folderTitles(),
                  std::vector<std::string>{std::string(texts::kChooseDownloadFolder)});
        h.settle();
        return h.statuses();
    }

    // Lists one level only, in whatever order the file system gives. Compare more than one name
    // only after sorting.
    static std::vector<std::string> filesIn(const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            // u8string() yields char8_t, which does not convert to std::string, so the bytes are
            // copied across.
            const std::u8string name = entry.path().filename().u8string();
            names.emplace_back(name.begin(), name.end());
        }
        return names;
    }
};

TEST_F(Download, WritesTheTextInProgramTextUnderASafeName) {
    struct Case {
        const char* title;
        const char* file;
    };
    const Case kCases[] = {{"笔记", "笔记.md"},  {"../x", "_x.md"},
                           {"a/b", "a_b.md"},    {"CON", "_CON.md"},
                           {" . ", "未命名.md"}, {"🙂 日记", "🙂 日记.md"}};
    // An emoji is outside GBK: the program's code page (GB18030) keeps it.
    const std::string content = "第一行\n🙂 \\ 第二行\n";
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.title);
        TempDir root;
        // The target is one level below the root, so a title such as "../x" that escaped it would
        // show up in the listing of the root at the end.
        const fs::path folder = root.path() / "notes";
        fs::create_directory(folder);
        EXPECT_EQ(download(c.title, content, gbk(folder.string())),
                  statusList({texts::kDownloaded}));
        // Exactly one name is expected, which also shows that no temporary file stays behind.
        EXPECT_EQ(filesIn(folder), std::vector<std::string>{c.file});
        EXPECT_EQ(readFileBytes(folder /
                                fs::path(std::u8string(reinterpret_cast<const char8_t*>(c.file)))),
                  utf8ToGbk(content));
        EXPECT_EQ(filesIn(root.path()), std::vector<std::string>{"notes"});
    }
}

TEST_F(Download, ReplacesAnExistingFileWhole) {
    TempDir folder;
    // The old text is longer than the new one, so writing over it in place without cutting it
    // would leave a tail.
    folder.writeFile("笔记.md", "an older and much longer text than the new one");
    EXPECT_EQ(download("笔记", "新", gbk(folder.path().string())),
              statusList({texts::kDownloaded}));
    EXPECT_EQ(filesIn(folder.path()), std::vector<std::string>{"笔记.md"});
    EXPECT_EQ(readFileBytes(folder.path() / "笔记.md"), gbk("新"));
}

TEST_F(Download, FailureAndCancelWriteNothing) {
    TempDir root;
    // A folder that cannot be written to: a path that names a file.
    const fs::path notAFolder = root.writeFile("plain-file", "x");
    EXPECT_EQ(download("笔记", "新", gbk(notAFolder.string())),
              statusList({texts::kDownloadFailed}));
    // Cancelling differs from failing: it shows no status at all.
    EXPECT_EQ(download("笔记", "新", ""), statusList({}));
    EXPECT_EQ(filesIn(root.path()), std::vector<std::string>{"plain-file"});
}

TEST_F(Download, FileReplacingIsTheOwnersAndNeverFollowsALink) {
    TempDir folder;
    const fs::path target = folder.path() / "note.md";

    ASSERT_TRUE(writeFileReplacing(target, "first"));
    EXPECT_EQ(readFileBytes(target), "first");

    // Group read is added so that the replacement can be seen to drop it: 0640 before, 0600 after.
    // The new file does not inherit the old one's permissions.
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_TRUE(writeFileReplacing(target, "second"));
    EXPECT_EQ(readFileBytes(target), "second");
    // The mask keeps the read, write and execute bits, so special mode bits cannot disturb the
    // comparison.
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    // A link in the file's place is replaced; the file it pointed at stays as it was.
    const fs::path elsewhere = folder.writeFile("elsewhere.txt", "keep me");
    const fs::path link = folder.path() / "linked.md";
    fs::create_symlink(elsewhere, link);
    ASSERT_TRUE(writeFileReplacing(link, "new"));
    // is_symlink looks at the entry itself, while reading the bytes would follow a link; both
    // checks are needed to tell a replaced link from a followed one.
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_EQ(readFileBytes(link), "new");
    EXPECT_EQ(readFileBytes(elsewhere), "keep me");

    // A folder in the file's place: nothing is written and no temporary file is left.
    fs::create_directory(folder.path() / "taken.md");
    // Both calls fail for different reasons, a folder in the way and a parent that does not exist.
    // The parent must not be created either, so "missing" is absent from the list below.
    EXPECT_FALSE(writeFileReplacing(folder.path() / "taken.md", "x"));
    EXPECT_FALSE(writeFileReplacing(folder.path() / "missing" / "note.md", "x"));
    std::vector<std::string> left = filesIn(folder.path());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left,
              (std::vector<std::string>{"elsewhere.txt", "linked.md", "note.md", "taken.md"}));
}

}  // namespace
}  // namespace nivra::test
