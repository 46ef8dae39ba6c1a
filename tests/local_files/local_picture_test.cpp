// What the preview's picture addresses of a file resolve to: pictures inside the file's folder,
// links followed and then held to the folder, regular files only, up to a size; and never a
// wait on a FIFO or a read of a device, here or when a picture is copied beside a file.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <string>

#include "local_files/inline_pictures.h"
#include "local_files/local_picture.h"
#include "local_files/picture_copy.h"
#include "support/temp_dir.h"

namespace nivra {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Runs `work` in a child process, which an alarm ends should it wait (on a FIFO) or run on (a
// device without end): false then, so a hang is a failure instead of a stuck test.
bool endsBeforeAlarm(const std::function<bool()>& work) {
    // The child has its own copy of memory, so a gtest failure recorded there would not reach the
    // parent. That is why `work` answers with a bool, which travels back as the exit status.
    const pid_t child = fork();
    if (child == 0) {
        // The alarm's signal ends the process by default, even while it is blocked in an open or a
        // read. `_exit` then skips destructors and exit handlers, so the child does not tear down
        // the fixtures the parent is still using.
        alarm(10);
        _exit(work() ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A child ended by the alarm did not exit by itself, so `WIFEXITED` is false. Exit code 1,
    // from a `work` that returned false, fails on the second half.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A document folder (the open file's) beside a folder it must not reach.
struct Folders {
    // `dir` has to stay the first member: members are initialised in the order they are declared,
    // and the two paths below are built from it.
    TempDir dir;
    fs::path document = dir.path() / "doc";
    fs::path outside = dir.path() / "secret";

    Folders() {
        fs::create_directories(document / "images");
        fs::create_directories(outside);
        dir.writeFile("doc/a.png", "PNG-A");
        dir.writeFile("doc/images/b c.JPG", "JPG-B");
        dir.writeFile("doc/notes.txt", "text");
        // One byte more than the cap of 100 that the table test passes.
        dir.writeFile("doc/big.png", std::string(101, 'x'));
        dir.writeFile("secret/key.png", "SECRET");
        // A relative link target is resolved from the folder that holds the link, so this one is
        // doc/a.png and the next climbs from doc/images to doc and back down.
        fs::create_symlink("a.png", document / "same.png");
        fs::create_symlink("../images/b c.JPG", document / "images/up-and-back.jpg");
        fs::create_symlink(outside / "key.png", document / "out.png");
        // From doc this leads to the sibling folder, so an address can look as if it stayed inside
        // while its file lies in secret.
        fs::create_symlink("../secret", document / "secret-folder");
        fs::create_symlink("/dev/zero", document / "zero.png");
        // The picture suffix lets this folder and the FIFO below pass a check of the name, which
        // leaves the kind of file as the reason to refuse them.
        fs::create_directories(document / "folder.png");
        mkfifo((document / "fifo.png").c_str(), 0600);
    }
};

// `file` says more only where `refusal` is `File`, and every refused row expects empty bytes. The
// refused targets in secret do exist, so `Outside` cannot be a disguised "missing". The link to
// /dev/zero is also `Outside`: where a link ends is judged before what kind of file is there. The
// escaped rows show that the path is checked after decoding: %2E%2E counts as "..", and
// %2Fetc%2Fkey.png is as absolute as /etc/key.png.
TEST(LocalPicture, AnAddressGivesAPictureOfTheFolderOnly) {
    Folders folders;
    const std::string folder = folders.document.string();
    const struct {
        const char* name;
        std::string address;
        PictureRefusal refusal;
        FileRefusal file;
        const char* bytes;
    } cases[] = {
        {"in the folder", localPictureAddress("a.png"), PictureRefusal::None, FileRefusal::None,
         "PNG-A"},
        {"in a subfolder, escaped, with a version", localPictureAddress("images/b c.JPG", "5-1.2"),
         PictureRefusal::None, FileRefusal::None, "JPG-B"},
        {"a link inside the folder", "nivra-picture:same.png", PictureRefusal::None,
         FileRefusal::None, "PNG-A"},
        {"a link out and back", "nivra-picture:images/up-and-back.jpg", PictureRefusal::None,
         FileRefusal::None, "JPG-B"},
        {"up out of the folder", "nivra-picture:../secret/key.png", PictureRefusal::Outside,
         FileRefusal::None, ""},
        {"up, escaped", "nivra-picture:%2E%2E/secret/key.png", PictureRefusal::Outside,
         FileRefusal::None, ""},
        {"a link to a file outside", "nivra-picture:out.png", PictureRefusal::Outside,
         FileRefusal::None, ""},
        {"through a linked folder outside", "nivra-picture:secret-folder/key.png",
         PictureRefusal::Outside, FileRefusal::None, ""},
        {"a link to a device", "nivra-picture:zero.png", PictureRefusal::Outside, FileRefusal::None,
         ""},
        {"a FIFO", "nivra-picture:fifo.png", PictureRefusal::File, FileRefusal::Pipe, ""},
        {"a folder", "nivra-picture:folder.png", PictureRefusal::File, FileRefusal::Folder, ""},
        {"above the cap", "nivra-picture:big.png", PictureRefusal::File, FileRefusal::TooLarge, ""},
        {"missing", "nivra-picture:none.png", PictureRefusal::File, FileRefusal::Missing, ""},
        {"not a picture", "nivra-picture:notes.txt", PictureRefusal::NotAPicture, FileRefusal::None,
         ""},
        {"absolute", "nivra-picture:" + (folders.outside / "key.png").string(),
         PictureRefusal::NotAnAddress, FileRefusal::None, ""},
        {"absolute, escaped", "nivra-picture:%2Fetc%2Fkey.png", PictureRefusal::NotAnAddress,
         FileRefusal::None, ""},
        {"a NUL", "nivra-picture:a.png%00.png", PictureRefusal::NotAnAddress, FileRefusal::None,
         ""},
        {"another scheme", "file:a.png", PictureRefusal::NotAnAddress, FileRefusal::None, ""},
        {"empty", "nivra-picture:", PictureRefusal::NotAnAddress, FileRefusal::None, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The small cap is what makes big.png, with its 101 bytes, too large, while the other
        // pictures fit easily.
        const LocalPicture picture = readLocalPicture(folder, c.address, 100);
        EXPECT_EQ(picture.refusal, c.refusal);
        EXPECT_EQ(picture.file, c.file);
        EXPECT_EQ(picture.bytes, c.bytes);
    }
    // The fixtures hold plain words and no image data, so the type can only come from the name.
    // The upper-case .JPG shows that letter case does not matter there.
    EXPECT_EQ(readLocalPicture(folder, "nivra-picture:a.png", 100).mimeType, "image/png");
    EXPECT_EQ(readLocalPicture(folder, "nivra-picture:images/b%20c.JPG").mimeType, "image/jpeg");
    // No file open, or its folder gone.
    EXPECT_EQ(readLocalPicture("", "nivra-picture:a.png").refusal, PictureRefusal::NoFolder);
    // A folder that is gone is reported as such, and not as a missing picture inside it.
    EXPECT_EQ(
        readLocalPicture((folders.dir.path() / "gone").string(), "nivra-picture:a.png").refusal,
        PictureRefusal::NoFolder);
    // The folder reached through a link is the folder it names.
    fs::create_symlink(folders.document, folders.dir.path() / "linked-doc");
    // This needs the folder's own links followed too. A picture resolved to doc/a.png does not lie
    // under the unresolved path linked-doc and would come back as `Outside`.
    EXPECT_EQ(
        readLocalPicture((folders.dir.path() / "linked-doc").string(), "nivra-picture:a.png").bytes,
        "PNG-A");
}

TEST(LocalPicture, AFifoOrADeviceIsNeverWaitedOnOrRead) {
    Folders folders;
    // With no writer at the other end, an ordinary blocking open for reading would wait here, so
    // the call runs in the child.
    EXPECT_TRUE(endsBeforeAlarm([&] {
        return readLocalPicture(folders.document.string(), "nivra-picture:fifo.png").file ==
               FileRefusal::Pipe;
    }));
    // The device is opened directly because an address that leads to it is already refused as
    // `Outside` and would never get this far.
    EXPECT_TRUE(endsBeforeAlarm([] {
        std::string bytes;
        RegularFile zero = RegularFile::open("/dev/zero", 100);
        // A refused file stays refused: `readAll` repeats the refusal of the open and does not try
        // to read.
        return zero.refusal() == FileRefusal::Device && zero.readAll(bytes) == FileRefusal::Device;
    }));
}

TEST(LocalPicture, AddressesEscapeWhatIsNotPlainAndComeBackToThePath) {
    // The slash stays plain because it separates folders. Other characters are escaped byte by
    // byte in UTF-8, so 图 becomes the three escapes %E5%9B%BE. A raw "?" or "#" would end the path
    // early, and "%" has to become %25 or decoding would take it for the start of an escape.
    const struct {
        const char* path;
        const char* address;
    } cases[] = {
        {"a.png", "nivra-picture:a.png"},
        {"images/b c.png", "nivra-picture:images/b%20c.png"},
        {"图/片.png", "nivra-picture:%E5%9B%BE/%E7%89%87.png"},
        {"a?b#c%.png", "nivra-picture:a%3Fb%23c%25.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(localPictureAddress(c.path), c.address);
    }
    TempDir dir;
    dir.writeFile("a?b#c%.png", "odd");
    // The round trip with a version: the "?" of the file name is escaped as %3F, so it cannot be
    // mistaken for the one that starts the version.
    EXPECT_EQ(readLocalPicture(dir.path().string(), localPictureAddress("a?b#c%.png", "1")).bytes,
              "odd");
}

// A plain prefix test is not enough. The host has to be followed by "/" or "?", because ".evil",
// "@evil" and ":8080" all carry on the authority part and name another host or port. In the "@"
// row images.example is merely the user name and evil is the host.
TEST(LocalPicture, OnlyTheGivenHostCountsAsIt) {
    const std::string host = "https://images.example";
    const struct {
        const char* address;
        bool on;
    } cases[] = {
        {"https://images.example/a.png", true},
        {"https://images.example/", true},
        {"https://images.example?x", true},
        {"https://images.example", false},  // no path: not an address of a picture
        {"https://images.example.evil/a.png", false},
        {"https://images.example@evil/a.png", false},
        {"https://images.example:8080/a.png", false},
        {"http://images.example/a.png", false},
        {"https://192.168.1.1/a.png", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(liesOnHost(c.address, host), c.on);
    }
    EXPECT_FALSE(liesOnHost("https://images.example/a.png", ""));
}

TEST(InlinePictures, RelativePicturesBecomeLocalAddressesWithoutReadingThem) {
    TempDir dir;
    fs::create_directory(dir.path() / "images");
    dir.writeFile("images/a b.png", "PNG");
    dir.writeFile("c.GIF", "GIF");
    mkfifo((dir.path() / "fifo.png").c_str(), 0600);
    const std::string folder = dir.path().string();
    struct stat info {};
    ASSERT_EQ(stat((dir.path() / "c.GIF").c_str(), &info), 0);
    // The version is the size, then the modification time in seconds and nanoseconds. "GIF" has 3
    // bytes, hence the "3-". A missing file has nothing to take these from, so its address carries
    // no version.
    const std::string gif = "nivra-picture:c.GIF?v=3-" + std::to_string(info.st_mtim.tv_sec) + "." +
                            std::to_string(info.st_mtim.tv_nsec);
    const struct {
        std::string markdown;
        std::string preview;
    } cases[] = {
        {"x ![c](c.GIF \"title\") y", "x ![c](" + gif + " \"title\") y"},
        {"![c](c.GIF) and ![c](c.GIF)", "![c](" + gif + ") and ![c](" + gif + ")"},
        {"![m](missing.png)", "![m](nivra-picture:missing.png)"},
        // Addresses only: a FIFO is looked at, never opened.
        {"![f](fifo.png)", "![f](nivra-picture:fifo.png?v=0-"},
        // Left as written: the web, absolute paths, other schemes, no picture, a link that is
        // no picture, alt text across lines.
        {"![w](https://example.com/a.png)", "![w](https://example.com/a.png)"},
        {"![abs](/etc/a.png)", "![abs](/etc/a.png)"},
        {"![f](file:c.GIF)", "![f](file:c.GIF)"},
        {"![t](notes.txt)", "![t](notes.txt)"},
        {"[c](c.GIF)", "[c](c.GIF)"},
        {"![broken\n](c.GIF)", "![broken\n](c.GIF)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.markdown);
        const std::string preview = withLocalPictureAddresses(c.markdown, folder);
        // Only the beginning is compared because the FIFO's row cannot know its modification time.
        // That row stops after "?v=0-", where 0 is the FIFO's size.
        EXPECT_EQ(preview.substr(0, c.preview.size()), c.preview);
    }
    // Escaped once more: the preview pipeline decodes the text once.
    EXPECT_TRUE(withLocalPictureAddresses("![a](images/a%20b.png)", folder)
                    .starts_with("![a](nivra-picture:images/a%2520b.png?v=3-"));
    // A changed picture gets a new address, so the page asks for it again.
    const std::string before = withLocalPictureAddresses("![c](c.GIF)", folder);
    // The file grows from 3 to 6 bytes, so the version differs even if both writes fall on the
    // same timestamp.
    dir.writeFile("c.GIF", "GIF89a");
    EXPECT_NE(withLocalPictureAddresses("![c](c.GIF)", folder), before);
}

TEST(InlinePictures, AHundredLinksToALargePictureStayShort) {
    TempDir dir;
    // 4 MiB, so putting the picture's bytes into the text even once would break the limit below by
    // far.
    dir.writeFile("big.png", std::string(4 << 20, 'p'));
    std::string markdown;
    for (int i = 0; i < 100; ++i) {
        markdown += "![p](big.png)\n";
    }
    // A line here takes about 59 bytes: 26 for the Markdown and the path, 3 for "?v=", 7 for the
    // size 4194304 and up to 21 for the time with its dash. 80 leaves some room.
    EXPECT_LT(withLocalPictureAddresses(markdown, dir.path().string()).size(), 100u * 80u);
}

TEST(PictureCopy, OnlyARegularFileWithinTheCapIsCopiedAndNothingWaits) {
    TempDir dir;
    const fs::path document = dir.writeFile("notes.md", "");
    mkfifo((dir.path() / "fifo.png").c_str(), 0600);
    fs::create_symlink("/dev/zero", dir.path() / "zero.png");
    fs::create_directory(dir.path() / "folder.png");
    // One byte over the limit, so the size is the only reason to refuse it.
    dir.writeFile("huge.png", std::string(kLargestLocalPicture + 1, 'h'));
    dir.writeFile("fits.png", "PNG");
    const struct {
        const char* name;
        bool copied;
    } cases[] = {
        {"fifo.png", false}, {"zero.png", false}, {"folder.png", false},
        {"huge.png", false}, {"none.png", false}, {"fits.png", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each copy runs in a child because opening the FIFO or reading the device might not end.
        // What the child writes stays on disk, so the listing below still sees it.
        EXPECT_TRUE(endsBeforeAlarm([&] {
            return copyPictureBeside(document.string(), (dir.path() / c.name).string())
                       .has_value() == c.copied;
        }));
    }
    // A refused picture leaves nothing behind (the child's copy of "fits.png" is the only one).
    std::vector<std::string> made;
    // The folder exists by now because the last row was copied. A partial copy of huge.png, or a
    // placeholder for a refused one, would show up here.
    for (const auto& entry : fs::directory_iterator(dir.path() / "images")) {
        made.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(made, std::vector<std::string>{"fits.png"});
}

}  // namespace
}  // namespace nivra
