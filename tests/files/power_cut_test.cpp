// What a power cut leaves of files written through the disk seam (PowerCutDisk), and that the
// atomic write keeps the old or the new file whole wherever the cut falls.

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "files/atomic_write.h"
#include "files/disk.h"
#include "support/power_cut_disk.h"
#include "support/temp_dir.h"

namespace nivra {
namespace {

namespace fs = std::filesystem;
using test::PowerCutDisk;
using test::readFileBytes;
using test::TempDir;

// Counts direct entries only; what lies inside a subfolder is not seen.
std::size_t entriesIn(const fs::path& folder) {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// A first write without a cut counts the disk calls. The loops then repeat the write for each cut
// point and, at each, for each number of unflushed folder changes that may have survived. The
// upper bound is inclusive, so the last round lets the whole write through.
TEST(PowerCut, AnAtomicWriteLeavesTheOldOrTheNewFileWholeWhereverTheCutFalls) {
    TempDir folder;
    const fs::path target = folder.path() / "note.md";
    std::size_t callsOfAWrite = 0;
    {
        PowerCutDisk disk(folder.path());
        ASSERT_FALSE(writeFileAtomically(target, "old text"));
        callsOfAWrite = disk.calls();
    }
    ASSERT_GE(callsOfAWrite, 7u);  // open, write, fsync, close, rename, open, fsync, close
    bool sawOld = false;
    bool sawNew = false;
    for (std::size_t calls = 0; calls <= callsOfAWrite; ++calls) {
        // Each prefix of the folder changes not yet flushed may be what reached the disk.
        for (std::size_t kept = 0;; ++kept) {
            SCOPED_TRACE("cut after " + std::to_string(calls) + " calls, keeping " +
                         std::to_string(kept) + " unflushed folder changes");
            ASSERT_FALSE(writeFileAtomically(target, "old text"));  // before the disk: on it
            PowerCutDisk disk(folder.path());
            disk.cutAfter(calls);
            // The result is ignored on purpose: an early cut makes the write fail, a late one lets
            // it succeed, and only the surviving bytes matter here.
            writeFileAtomically(target, "the new text");
            // Read before restore, so that it is the number pending at the moment of the cut.
            const std::size_t unflushed = disk.unflushedChanges();
            disk.restore(kept);
            const std::string survived = readFileBytes(target);
            EXPECT_TRUE(survived == "old text" || survived == "the new text") << survived;
            sawOld = sawOld || survived == "old text";
            sawNew = sawNew || survived == "the new text";
            // Tested after the body, so keeping none is tried even when nothing is pending. With
            // two pending changes the rounds keep 0, 1 and 2.
            if (kept >= unflushed) {
                break;
            }
        }
    }
    // Without these two checks the loops would also pass if the new text never reached the disk,
    // or if no cut came early enough to matter.
    EXPECT_TRUE(sawOld);
    EXPECT_TRUE(sawNew);
}

// A file written by the plain calls, in the order a case lists them.
struct Step {
    enum Kind { Create, Write, SyncFile, Rename, SyncFolder } kind;
    // A name inside the folder for Create and Rename, the bytes themselves for Write, and left out
    // for the two syncs.
    std::string argument = {};
};

struct CutCase {
    const char* name;
    std::vector<Step> steps;
    std::size_t kept;    // unflushed folder changes that reached the disk
    const char* target;  // what "target" holds after the cut; nullptr: no such file
};

// Defined before the table because the rows keep its c_str() pointer; it must stay unchanged for
// as long as they are used.
const std::string kOld = "old whole text";

// File bytes and folder entries survive separately: SyncFile secures the bytes, SyncFolder the
// names. In the first row the folder flush makes the rename last, yet the bytes were never
// flushed, so the target is there but empty. The fourth row adds SyncFile before the rename and
// gets "new". Writing in place changes no name, so even kAll brings back the old bytes.
const CutCase kCutCases[] = {
    {"a rename before the file's flush can leave an empty file",
     {{Step::Create, "temp"}, {Step::Write, "new"}, {Step::Rename, "temp"}, {Step::SyncFolder}},
     0,
     ""},
    {"the same rename whose folder was never flushed, when the rename reached the disk",
     {{Step::Create, "temp"}, {Step::Write, "new"}, {Step::Rename, "temp"}},
     PowerCutDisk::kAll,
     ""},
    {"the same rename, when it did not reach the disk",
     {{Step::Create, "temp"}, {Step::Write, "new"}, {Step::Rename, "temp"}},
     0,
     kOld.c_str()},
    {"flushed, renamed, folder flushed: the new file",
     {{Step::Create, "temp"},
      {Step::Write, "new"},
      {Step::SyncFile},
      {Step::Rename, "temp"},
      {Step::SyncFolder}},
     0,
     "new"},
    {"written in place without a flush: the bytes go, the old ones stay",
     {{Step::Create, "target"}, {Step::Write, "new"}},
     PowerCutDisk::kAll,
     kOld.c_str()},
    {"a file created and flushed, its folder not: gone",
     {{Step::Create, "fresh"}, {Step::Write, "new"}, {Step::SyncFile}, {Step::Rename, "fresh"}},
     0,
     kOld.c_str()},
};

TEST(PowerCut, KeepsOnlyWhatWasFlushedInTheWorstOrderTheFileSystemMayChoose) {
    for (const CutCase& c : kCutCases) {
        SCOPED_TRACE(c.name);
        TempDir folder;
        const fs::path target = folder.path() / "target";
        // Written before PowerCutDisk exists, so the old file counts as already on the disk.
        ASSERT_FALSE(writeFileAtomically(target, kOld));
        PowerCutDisk disk(folder.path());
        // Qualified because the local variable hides the function, and fetched after PowerCutDisk
        // is set up so that the steps go through it.
        Disk& d = nivra::disk();
        int fd = -1;
        for (const Step& step : c.steps) {
            // Built for every step but used only by Create and Rename; for Write the argument is
            // content, not a name.
            const fs::path named = folder.path() / step.argument;
            switch (step.kind) {
                case Step::Create:
                    fd = d.open(named.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
                    ASSERT_GE(fd, 0);
                    break;
                case Step::Write:
                    ASSERT_TRUE(writeAll(fd, step.argument));
                    break;
                case Step::SyncFile:
                    ASSERT_EQ(d.fsync(fd), 0);
                    break;
                case Step::Rename:
                    ASSERT_EQ(d.rename(named.c_str(), target.c_str()), 0);
                    break;
                case Step::SyncFolder:
                    ASSERT_TRUE(syncFolder(folder.path().c_str()));
                    break;
            }
        }
        // Closing is no flush: the rows without SyncFile still lose their bytes. The descriptor
        // stays open across the rename, which changes the name and not the open file.
        d.close(fd);
        disk.restore(c.kept);
        if (c.target == nullptr) {
            EXPECT_FALSE(fs::exists(target));
        } else {
            EXPECT_EQ(readFileBytes(target), c.target);
        }
        EXPECT_EQ(entriesIn(folder.path()), 1u) << "no new file survives unflushed";
    }
}

TEST(PowerCut, AFolderMadeButNeverFlushedIsGoneWithWhatItHeld) {
    TempDir folder;
    PowerCutDisk disk(folder.path());
    const fs::path made = folder.path() / "drafts";
    ASSERT_EQ(nivra::disk().mkdir(made.c_str(), 0700), 0);
    // The atomic write flushes the file and its own folder, drafts, but not the parent that holds
    // the entry for drafts. Losing that entry loses the flushed file too.
    ASSERT_FALSE(writeFileAtomically(made / "x.json", "flushed inside"));
    disk.restore(PowerCutDisk::Names::AsFlushed);
    EXPECT_FALSE(fs::exists(made));
    // Refused until the power is back.
    EXPECT_NE(nivra::disk().mkdir(made.c_str(), 0700), 0);
    EXPECT_EQ(errno, EIO);
    // The mkdir that follows would fail with EEXIST if restore had left the folder behind, so its
    // success also confirms that drafts was gone.
    disk.powerOn();
    EXPECT_EQ(nivra::disk().mkdir(made.c_str(), 0700), 0);
}

}  // namespace
}  // namespace nivra
