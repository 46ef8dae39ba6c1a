/*
 * Checks how local text files are decoded, saved, watched for outside changes and remembered, and
 * how pictures are copied beside a document. Bytes are decoded into UTF-8 with plain line feeds
 * plus a format, and saving uses that format to turn edited text back into bytes. A LocalFile
 * remembers the disk version it last read or wrote, and a save is refused when the disk holds
 * something else until that version is taken over. Tests that touch the disk work in a temporary
 * folder of their own and compare raw bytes, because decoded text would hide a lost mark or line
 * end.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "local_files/file_text.h"
#include "local_files/local_file.h"
#include "local_files/picture_copy.h"
#include "local_files/recent_files.h"
#include "support/power_cut_disk.h"
#include "support/temp_dir.h"

namespace nivra {
namespace {

namespace fs = std::filesystem;
using test::readFileBytes;
using test::TempDir;

mode_t modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    // The mask drops the file type and keeps the permission bits with setuid, setgid and sticky,
    // so a regular file of mode 0100640 gives 0640. If stat fails, the zeroed struct makes the
    // result 0.
    return info.st_mode & 07777;
}

// ---- encodings and line ends ----------------------------------------------------------------

struct Readable {
    const char* name;
    // The content on disk. Where a letter from a to f follows a hex escape, the literal is split,
    // or the letter would become part of the escape.
    std::string bytes;
    std::string utf8;  // what the editor gets
    FileFormat format;
};

const std::vector<Readable>& readableFiles() {
    // Built on first use and kept for the whole run, so the returned reference stays valid. An
    // empty file counts as UTF-8 with LF, GBK bytes are reported as GB18030, and tabs and the
    // escape character are still text.
    static const std::vector<Readable> files = {
        {"empty", "", "", {FileEncoding::Utf8, LineEnds::Lf}},
        {"ascii LF", "# a\nb\n", "# a\nb\n", {FileEncoding::Utf8, LineEnds::Lf}},
        {"UTF-8 CR LF",
         "# 标题\r\n正文 😀\r\n",
         "# 标题\n正文 😀\n",
         {FileEncoding::Utf8, LineEnds::CrLf}},
        {"UTF-8 with mark",
         "\xEF\xBB\xBF# 标题\n",
         "# 标题\n",
         {FileEncoding::Utf8WithMark, LineEnds::Lf}},
        {"UTF-8 with mark, CR LF",
         "\xEF\xBB\xBF"
         "a\r\nb\r\n",
         "a\nb\n",
         {FileEncoding::Utf8WithMark, LineEnds::CrLf}},
        // 中文 in GBK: D6 D0 CE C4; not valid UTF-8.
        {"GBK", "\xD6\xD0\xCE\xC4\n", "中文\n", {FileEncoding::Gb18030, LineEnds::Lf}},
        {"GBK CR LF",
         "# \xD6\xD0\r\n\xCE\xC4\r\n",
         "# 中\n文\n",
         {FileEncoding::Gb18030, LineEnds::CrLf}},
        // 😀 in GB18030 is the four-byte sequence 95 32 82 36.
        {"GB18030 four-byte",
         "\xD6\xD0\x94\x39\xFC\x36",
         "中😀",
         {FileEncoding::Gb18030, LineEnds::Lf}},
        {"tabs and escape", "a\tb\x1B[0m\n", "a\tb\x1B[0m\n", {FileEncoding::Utf8, LineEnds::Lf}},
    };
    return files;
}

TEST(FileText, ReadsEachEncodingAndWritesTheSameBytesBack) {
    for (const Readable& file : readableFiles()) {
        SCOPED_TRACE(file.name);
        const DecodeResult decoded = decodeFileText(file.bytes);
        // Stops here on a refusal, because the lines below read the decoded text.
        ASSERT_TRUE(decoded.text.has_value());
        EXPECT_EQ(decoded.text->utf8, file.utf8);
        EXPECT_EQ(decoded.text->format, file.format);
        // The format alone is enough to restore the bytes because each of these files uses one
        // kind of line end throughout. Mixed ends need the decoded text itself.
        EXPECT_EQ(encodeFileText(decoded.text->utf8, decoded.text->format), file.bytes);
    }
}

TEST(FileText, EditedTextKeepsTheFilesEncodingAndLineEnds) {
    const FileFormat gbkCrLf{FileEncoding::Gb18030, LineEnds::CrLf};
    // Each line feed becomes CR LF, and the emoji becomes a four-byte code, which GB18030 has and
    // plain GBK does not.
    EXPECT_EQ(encodeFileText("中\n文 😀\n", gbkCrLf), "\xD6\xD0\r\n\xCE\xC4 \x94\x39\xFC\x36\r\n");
    // The mark is put back in front, and no line end is added after a last line that has none.
    EXPECT_EQ(encodeFileText("a\nb", {FileEncoding::Utf8WithMark, LineEnds::Lf}),
              "\xEF\xBB\xBF"
              "a\nb");
}

TEST(FileText, RefusesWhatIsNotText) {
    // Texts with zero bytes pass their length, or they would end at the first zero. The two UTF-16
    // texts with a mark contain zeros too and are still named Utf16, so the mark decides before
    // the zeros do.
    const struct {
        const char* name;
        std::string bytes;
        NotText why;
    } cases[] = {
        {"PNG header", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16), NotText::Binary},
        {"UTF-16 LE without mark", std::string("#\0 \0a\0\n\0", 8), NotText::Binary},
        {"UTF-16 BE without mark", std::string("\0#\0 \0a\0\n", 8), NotText::Binary},
        {"UTF-16 LE with mark", std::string("\xFF\xFE#\0a\0", 6), NotText::Utf16},
        {"UTF-16 BE with mark", std::string("\xFE\xFF\0#\0a", 6), NotText::Utf16},
        // GB18030 text (中文) that is broken; a stray byte among UTF-8 opens (kept_lines_test).
        {"GB18030 cut in a pair at the end", "\xD6\xD0\xCE\xC4\xD6", NotText::Undecodable},
        {"GB18030 with 0xFF inside", "\xD6\xD0\xFF\xCE\xC4", NotText::Undecodable},
        {"a DEL byte",
         "a\x7F"
         "b",
         NotText::Binary},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DecodeResult decoded = decodeFileText(c.bytes);
        EXPECT_FALSE(decoded.text.has_value());
        EXPECT_EQ(decoded.refusal, c.why);
    }
}

TEST(FileText, MostlyCrLfCountsAsCrLf) {
    // Two of three ends are CR LF here, and one of three in the next check. The majority names the
    // format, while the decoded text has plain line feeds in either case.
    EXPECT_EQ(decodeFileText("a\r\nb\r\nc\n").text->format.lineEnds, LineEnds::CrLf);
    EXPECT_EQ(decodeFileText("a\nb\nc\r\n").text->format.lineEnds, LineEnds::Lf);
    EXPECT_EQ(decodeFileText("a\nb\nc\r\n").text->utf8, "a\nb\nc\n");
}

// ---- the file on disk -------------------------------------------------------------------------

TEST(LocalFile, SavesInTheFilesFormatKeepingItsPermissions) {
    TempDir dir;
    const fs::path path = dir.writeFile("笔记 with space.md", "\xD6\xD0\r\n");
    // A mode that a newly created file would not usually get, so a save that replaced the file
    // without copying its permissions would show.
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    LocalFile file(path.string());
    ASSERT_EQ(file.problem(), FileProblem::None);
    EXPECT_EQ(file.initialText(), "中\n");
    ASSERT_EQ(file.save("中\n文\n", false), FileProblem::None);
    // The added line is written in GB18030 with CR LF as well, although the editor passed UTF-8
    // with a line feed.
    EXPECT_EQ(readFileBytes(path), "\xD6\xD0\r\n\xCE\xC4\r\n");
    EXPECT_EQ(modeOf(path), 0640u);
    // Nothing else is left in the folder (the temporary file was renamed).
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(LocalFile, SavingThroughALinkWritesTheTargetAndKeepsTheLink) {
    TempDir dir;
    fs::create_directory(dir.path() / "real");
    const fs::path target = dir.writeFile("real/-leading dash.md", "old\n");
    const fs::path link = dir.path() / "link.md";
    // The target is relative and resolves from the link's own folder, not from the working
    // directory.
    fs::create_symlink("real/-leading dash.md", link);
    LocalFile file(link.string());
    ASSERT_EQ(file.problem(), FileProblem::None);
    ASSERT_EQ(file.save("new\n", false), FileProblem::None);
    // A rename onto the link's path would replace the link with a regular file, so the save has to
    // resolve the link first and replace its target.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(readFileBytes(target), "new\n");
}

TEST(LocalFile, NeverOverwritesAnotherProgramsChangeUnasked) {
    TempDir dir;
    const fs::path path = dir.writeFile("a.md", "mine\n");
    LocalFile file(path.string());
    // No value means that the disk still holds what was read.
    EXPECT_FALSE(file.changedOnDisk().has_value());
    dir.writeFile("a.md", "theirs\r\n");
    const auto changed = file.changedOnDisk();
    ASSERT_TRUE(changed.has_value());
    EXPECT_EQ(changed->text.utf8, "theirs\n");
    // With false, a change found on disk stops the save before anything is written, and the other
    // program's bytes stay.
    EXPECT_EQ(file.save("mine, edited\n", false), FileProblem::ChangedOnDisk);
    EXPECT_EQ(readFileBytes(path), "theirs\r\n");
    // Once the writer has seen their version, saves go ahead in its line ends.
    file.takeDiskVersion(*changed);
    EXPECT_FALSE(file.changedOnDisk().has_value());
    ASSERT_EQ(file.save("mine, edited\n", false), FileProblem::None);
    // The CR LF comes from the version taken over; the file first opened had LF.
    EXPECT_EQ(readFileBytes(path), "mine, edited\r\n");
    // Our own save is no change from outside.
    EXPECT_FALSE(file.changedOnDisk().has_value());
}

TEST(LocalFile, ProblemsAreNamedAndTheFileIsKept) {
    TempDir dir;
    EXPECT_EQ(LocalFile((dir.path() / "none.md").string()).problem(), FileProblem::Missing);
    // The length is given because the text starts with a zero byte and would otherwise be empty.
    const fs::path binary = dir.writeFile("b.md", std::string("\x00\x01\x02", 3));
    EXPECT_EQ(LocalFile(binary.string()).problem(), FileProblem::NotText);
    EXPECT_EQ(readLocalFile(binary.string()).problem, FileProblem::NotText);

    const fs::path large = dir.path() / "large.md";
    // Stretches an empty file to one byte over the limit, so the test need not write that much
    // content.
    fs::resize_file(dir.writeFile("large.md", ""), kLargestLocalFile + 1);
    EXPECT_EQ(LocalFile(large.string()).problem(), FileProblem::TooLarge);

    // A file that went read-only is not replaced (root may write anyway: then it is written).
    const fs::path locked = dir.writeFile("locked.md", "keep\n");
    // Opened while still writable, so the refusal comes from the save and not from opening.
    LocalFile lockedFile(locked.string());
    ASSERT_EQ(chmod(locked.c_str(), 0444), 0);
    if (geteuid() != 0) {
        EXPECT_EQ(lockedFile.save("lost?\n", false), FileProblem::NotAllowed);
        EXPECT_EQ(readFileBytes(locked), "keep\n");
    }

    // A file that vanished is written again from the editor's text.
    const fs::path gone = dir.writeFile("gone.md", "text\n");
    LocalFile goneFile(gone.string());
    fs::remove(gone);
    // A missing file is not treated as another program's change, so even a save with false goes
    // ahead and creates it again.
    EXPECT_EQ(goneFile.save("text\n", false), FileProblem::None);
    EXPECT_EQ(readFileBytes(gone), "text\n");

    // A folder that vanished: a clear failure, nothing written elsewhere.
    fs::create_directory(dir.path() / "sub");
    const fs::path inSub = dir.writeFile("sub/x.md", "x\n");
    LocalFile subFile(inSub.string());
    fs::remove_all(dir.path() / "sub");
    // Only the file itself is created again, not its folder.
    EXPECT_EQ(subFile.save("x\n", false), FileProblem::Missing);
}

TEST(LocalFile, SaveAsWritesANewFileThatLaterSavesGoTo) {
    TempDir dir;
    const fs::path first = dir.writeFile("first.md",
                                         "\xEF\xBB\xBF"
                                         "a\r\n");
    LocalFile file(first.string());
    const fs::path second = dir.path() / "第二.md";
    // The new file takes the mark and the CR LF of the file that was opened, though the text
    // passed in has neither.
    ASSERT_EQ(file.saveAs(second.string(), "b\n"), FileProblem::None);
    EXPECT_EQ(file.path(), second.string());
    EXPECT_EQ(readFileBytes(second),
              "\xEF\xBB\xBF"
              "b\r\n");
    // The first file keeps its old content, since the edit went only to the new path.
    EXPECT_EQ(readFileBytes(first),
              "\xEF\xBB\xBF"
              "a\r\n");
}

// ---- recent files and pictures ------------------------------------------------------------------

TEST(RecentFiles, NewestFirstOnceAtMostTenKeptPrivately) {
    std::vector<std::string> list;
    // Twelve openings leave the newest ten, /f11 down to /f2.
    for (int i = 0; i < 12; ++i) {
        list = withOpened(list, "/f" + std::to_string(i));
    }
    list = withOpened(list, "/f5");
    ASSERT_EQ(list.size(), kRecentFileCount);
    EXPECT_EQ(list.front(), "/f5");
    EXPECT_EQ(std::count(list.begin(), list.end(), "/f5"), 1);
    EXPECT_EQ(list.back(), "/f2");  // f5 moved up, so nothing more dropped

    TempDir dir;
    // The folders do not exist yet. Storing the list creates them, with a mode that lets only the
    // owner in.
    const std::string file = (dir.path() / "config/nivra/recent-files").string();
    ASSERT_TRUE(storeRecentFiles(file, list));
    EXPECT_EQ(loadRecentFiles(file), list);
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(modeOf(dir.path() / "config/nivra"), 0700u);
    // Loading drops the relative path, the empty line and the repeated entry, which leaves one of
    // the four lines.
    dir.writeFile("config/nivra/recent-files", "relative\n/a b/中.md\n\n/a b/中.md\n");
    EXPECT_EQ(loadRecentFiles(file), std::vector<std::string>{"/a b/中.md"});
}

TEST(PictureCopy, CopiesBesideTheFileUnderAFreshSafeName) {
    TempDir dir;
    const fs::path document = dir.writeFile("notes.md", "");
    // A leading dash could be read as an option by command-line tools, and a space would need
    // escaping. The copy is therefore named with a p in front and an underscore for the space.
    const fs::path picture = dir.writeFile("-my picture.png", "PNGDATA");
    const auto first = copyPictureBeside(document.string(), picture.string());
    const auto second = copyPictureBeside(document.string(), picture.string());
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first, "images/p-my_picture.png");
    // The name is taken after the first copy, so a number goes in before the extension and the
    // earlier picture is not overwritten.
    EXPECT_EQ(*second, "images/p-my_picture-2.png");
    EXPECT_EQ(readFileBytes(dir.path() / *first), "PNGDATA");
    EXPECT_EQ(readFileBytes(dir.path() / *second), "PNGDATA");
    // The folder part is dropped, and the quote and the bracket each become an underscore.
    EXPECT_EQ(safePictureName("/x/../a\"b).png"), "a_b_.png");
    EXPECT_FALSE(copyPictureBeside(document.string(), (dir.path() / "none.png").string()));
}

TEST(PictureCopy, ACopiedPictureSurvivesAPowerCutRightAfterTheCopy) {
    // Odd bytes, as pictures are: NUL, bytes no text encoding gives.
    const std::string bytes("\x89PNG\r\n\x1a\n\0\0\xff\xfe", 12);
    // A new images folder is the harder case: its own entry in the parent folder must reach the
    // disk too, or the picture is lost along with the folder.
    for (const bool folderThere : {false, true}) {
        SCOPED_TRACE(folderThere ? "into the existing images folder" : "into a new images folder");
        TempDir dir;
        const fs::path document = dir.writeFile("notes.md", "");
        const fs::path picture = dir.writeFile("shot.png", bytes);
        if (folderThere) {
            fs::create_directory(dir.path() / "images");
        }
        // Set up after the starting files are written and before the copy, so that the copy is
        // what the power cut follows.
        test::PowerCutDisk disk(dir.path());
        const auto copied = copyPictureBeside(document.string(), picture.string());
        ASSERT_TRUE(copied);
        disk.restore(test::PowerCutDisk::Names::AsFlushed);
        // The name and all 12 bytes must still be there. Flushing the picture's content alone does
        // not ensure this, because a folder entry is stored apart from the file it names.
        EXPECT_EQ(readFileBytes(dir.path() / *copied), bytes);
    }
}

}  // namespace
}  // namespace nivra
