// The one whole-file writer against a hostile disk: for every combination of its options, a
// power cut or a kill between any two of its disk calls leaves what the options promise (the
// old file or the new one whole; with no flush, after a power cut, possibly an empty file), also
// for odd bytes (NUL, invalid UTF-8, nothing at all, more than a megabyte). And what each option
// keeps: the mode, the link, the other names, another program's change.

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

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

const std::string kOld = "the old text\n第二行\n";

const std::string kLarge = [] {
    std::string bytes;
    for (int i = 0; bytes.size() <= (1u << 20); ++i) {
        bytes += "line " + std::to_string(i) + std::string(1, '\0') + "\xff\xfe 中\n";
    }
    return bytes;
}();

struct Payload {
    const char* name;
    std::string bytes;
};

// The small ones take turns through every combination of options; the large one, slow to
// copy under the sanitizers, goes through the round trip of every combination and the cuts of
// the combinations the program uses.
const Payload kPayloads[] = {
    {"NUL bytes", std::string("a\0b\0\0c", 6)},
    {"invalid UTF-8", "\xc3\x28 \xa0\xa1 \xf0\x28\x8c\xbc \xed\xa0\x80 \xff"},
    {"empty", ""},
};

// What stands at the written name before the write.
enum class Before { Nothing, File, FileWithTwoNames, LinkToFile };
constexpr Before kBefores[] = {Before::Nothing, Before::File, Before::FileWithTwoNames,
                               Before::LinkToFile};
constexpr const char* kBeforeNames[] = {"no file", "a file", "a file with a second name",
                                        "a link to a file"};

const char* nameOf(Before before) {
    return kBeforeNames[static_cast<int>(before)];
}

// Every combination of the options (the unseen-change check given the bytes on disk, so that
// it lets the write go on).
std::vector<WriteOptions> everyCombination() {
    std::vector<WriteOptions> all;
    for (const WriteFlush flush : {WriteFlush::BeforeRename, WriteFlush::None}) {
        for (const WriteMetadata metadata : {WriteMetadata::Private, WriteMetadata::KeepReplaced}) {
            for (const WriteTemporary temporary : {WriteTemporary::Unique, WriteTemporary::Fixed}) {
                for (const bool link : {false, true}) {
                    for (const bool hardLinks : {false, true}) {
                        for (const bool check : {false, true}) {
                            WriteOptions options;
                            options.flush = flush;
                            options.metadata = metadata;
                            options.temporary = temporary;
                            options.throughSymlink = link;
                            options.keepHardLinks = hardLinks;
                            if (check) {
                                options.unchangedFrom = kOld;
                            }
                            all.push_back(options);
                        }
                    }
                }
            }
        }
    }
    return all;
}

std::string describe(const WriteOptions& o) {
    return std::string(o.flush == WriteFlush::None ? "no flush" : "flushed") +
           (o.metadata == WriteMetadata::KeepReplaced ? ", keeping the mode" : ", private") +
           (o.temporary == WriteTemporary::Fixed ? ", fixed temporary" : ", unique temporary") +
           (o.throughSymlink ? ", through links" : "") +
           (o.keepHardLinks ? ", keeping hard links" : "") +
           (o.unchangedFrom ? ", checking for changes" : "");
}

// Puts the bytes down directly, not through the disk seam: they count as on the disk.
void put(const fs::path& path, std::string_view bytes) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr) << path;
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
}

// The folder before a write: "note.md" written, "real.md" the file a link leads to, "other.md"
// a second name.
struct Scene {
    fs::path folder;
    fs::path written;  // the name the write is given
    fs::path file;     // the file it leads to before the write
};

Scene setUp(const fs::path& folder, Before before) {
    Scene scene{folder, folder / "note.md", folder / "note.md"};
    if (before == Before::Nothing) {
        return scene;
    }
    if (before == Before::LinkToFile) {
        scene.file = folder / "real.md";
        fs::create_symlink("real.md", scene.written);
    }
    put(scene.file, kOld);
    ::chmod(scene.file.c_str(), 0640);
    if (before == Before::FileWithTwoNames) {
        fs::create_hard_link(scene.file, folder / "other.md");
    }
    return scene;
}

void clear(const fs::path& folder) {
    for (const auto& entry : fs::directory_iterator(folder)) {
        fs::remove_all(entry.path());
    }
}

// Whether the write goes in place (several names kept), where the old bytes may survive in the
// copy beside the file instead of in it.
bool inPlace(const WriteOptions& options, Before before) {
    return options.keepHardLinks && before == Before::FileWithTwoNames;
}

bool oldKeptBeside(const fs::path& folder) {
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().find(".nivra-backup-") != std::string::npos &&
            readFileBytes(entry.path()) == kOld) {
            return true;
        }
    }
    return false;
}

// What the written name may hold after the cut: the old bytes (or no file), the new ones, or,
// with no flush and a power cut, an empty file.
void expectWhole(const Scene& scene, const WriteOptions& options, Before before,
                 const std::string& bytes, bool powerCut) {
    const bool exists = fs::exists(scene.written);
    const std::string survived = readFileBytes(scene.written);
    const bool isNew = exists && survived == bytes;
    bool isOld = before == Before::Nothing ? !exists : survived == kOld;
    if (inPlace(options, before)) {
        isOld = isOld || oldKeptBeside(scene.folder);
        // Every name sees the same bytes.
        EXPECT_EQ(readFileBytes(scene.folder / "other.md"), survived);
    }
    const bool emptyAllowed =
        powerCut && options.flush == WriteFlush::None && !inPlace(options, before);
    const bool isEmpty = exists && survived.empty();
    EXPECT_TRUE(isNew || isOld || (emptyAllowed && isEmpty))
        << "holds " << survived.size() << " bytes: " << survived.substr(0, 40);
    if (before == Before::LinkToFile && options.throughSymlink) {
        EXPECT_TRUE(fs::is_symlink(scene.written)) << "the link stays a link";
    }
}

// Runs one write for each cut point and each prefix of the folder changes that may have
// reached the disk; `powerCut` false: the program is killed instead (nothing flushed is lost,
// nothing more is written).
void cutEverywhere(const WriteOptions& options, Before before, const std::string& bytes,
                   bool powerCut) {
    TempDir dir;
    std::size_t callsOfAWrite = 0;
    {
        setUp(dir.path(), before);
        PowerCutDisk disk(dir.path());
        ASSERT_TRUE(writeFile(dir.path() / "note.md", bytes, options).written());
        callsOfAWrite = disk.calls();
        clear(dir.path());
    }
    for (std::size_t calls = 0; calls <= callsOfAWrite; ++calls) {
        for (std::size_t kept = 0;; ++kept) {
            SCOPED_TRACE("cut after " + std::to_string(calls) + " of " +
                         std::to_string(callsOfAWrite) + " calls, keeping " + std::to_string(kept) +
                         " unflushed folder changes");
            const Scene scene = setUp(dir.path(), before);
            std::size_t unflushed = 0;
            bool written = false;
            {
                PowerCutDisk disk(dir.path());
                disk.cutAfter(calls);
                const WriteResult result = writeFile(scene.written, bytes, options);
                // A folder that cannot be flushed after the rename fails no write.
                if (calls == callsOfAWrite) {
                    EXPECT_TRUE(result.written());
                }
                written = result.written();
                unflushed = disk.unflushedChanges();
                if (powerCut) {
                    disk.restore(kept);
                }
            }
            expectWhole(scene, options, before, bytes, powerCut);
            if (!powerCut && written) {
                EXPECT_EQ(readFileBytes(scene.written), bytes) << "a write said done is there";
            }
            clear(dir.path());
            if (!powerCut || kept >= unflushed) {
                break;
            }
        }
    }
}

TEST(FileWriter, EveryOptionLeavesWhatItPromisesWhereverThePowerGoes) {
    const std::vector<WriteOptions> combinations = everyCombination();
    for (std::size_t i = 0; i < combinations.size(); ++i) {
        const WriteOptions& options = combinations[i];
        // The odd payloads take turns; each meets every option across the combinations.
        const Payload& payload = kPayloads[i % std::size(kPayloads)];
        for (const Before before : kBefores) {
            if (options.unchangedFrom && before == Before::Nothing) {
                continue;  // nothing to compare with: the same as without the check
            }
            SCOPED_TRACE(describe(options) + "; " + nameOf(before) + "; " + payload.name);
            cutEverywhere(options, before, payload.bytes, true);
        }
    }
}

TEST(FileWriter, EveryOptionLeavesTheOldOrTheNewFileWholeWhenTheProgramIsKilled) {
    const std::vector<WriteOptions> combinations = everyCombination();
    for (std::size_t i = 0; i < combinations.size(); ++i) {
        const WriteOptions& options = combinations[i];
        const Payload& payload = kPayloads[(i + 1) % std::size(kPayloads)];
        for (const Before before : kBefores) {
            if (options.unchangedFrom && before == Before::Nothing) {
                continue;
            }
            SCOPED_TRACE(describe(options) + "; " + nameOf(before) + "; " + payload.name);
            cutEverywhere(options, before, payload.bytes, false);
        }
    }
}

// The options the program's writers use: the settings files, downloads and the backup
// (the defaults), a local file, the newest and the flushed draft.
std::vector<std::pair<const char*, WriteOptions>> usedCombinations() {
    WriteOptions local;
    local.metadata = WriteMetadata::KeepReplaced;
    local.throughSymlink = true;
    local.keepHardLinks = true;
    local.unchangedFrom = kOld;
    WriteOptions newestDraft;
    newestDraft.flush = WriteFlush::None;
    newestDraft.temporary = WriteTemporary::Fixed;
    WriteOptions flushedDraft;
    flushedDraft.temporary = WriteTemporary::Fixed;
    return {{"the defaults", {}},
            {"a local file", local},
            {"the newest draft", newestDraft},
            {"the flushed draft", flushedDraft}};
}

TEST(FileWriter, MoreThanAMegabyteSurvivesEveryCutOfTheWritersTheProgramUses) {
    for (const auto& [name, options] : usedCombinations()) {
        SCOPED_TRACE(name);
        cutEverywhere(options, Before::File, kLarge, true);
    }
}

TEST(FileWriter, OddBytesArriveExactlyUnderEveryOption) {
    for (const WriteOptions& options : everyCombination()) {
        for (const Before before : kBefores) {
            for (const Payload& payload : kPayloads) {
                SCOPED_TRACE(describe(options) + "; " + nameOf(before) + "; " + payload.name);
                TempDir dir;
                const Scene scene = setUp(dir.path(), before);
                ASSERT_TRUE(writeFile(scene.written, payload.bytes, options).written());
                EXPECT_EQ(readFileBytes(scene.written), payload.bytes);
                // Nothing is left beside it but the names it had.
                const std::size_t names =
                    before == Before::Nothing || before == Before::File ? 1 : 2;
                EXPECT_EQ(static_cast<std::size_t>(std::distance(fs::directory_iterator(dir.path()),
                                                                 fs::directory_iterator())),
                          names);
            }
        }
        SCOPED_TRACE(describe(options) + "; more than a megabyte");
        TempDir dir;
        const Scene scene = setUp(dir.path(), Before::File);
        ASSERT_TRUE(writeFile(scene.written, kLarge, options).written());
        EXPECT_TRUE(readFileBytes(scene.written) == kLarge);
    }
}

// ---- what each option keeps ----------------------------------------------------------------

mode_t modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

TEST(FileWriter, TheModeIsPrivateOrThatOfTheFileReplaced) {
    const mode_t mask = ::umask(027);
    const struct {
        const char* name;
        WriteMetadata metadata;
        Before before;
        mode_t expected;
    } cases[] = {
        {"private over a 0640 file", WriteMetadata::Private, Before::File, 0600},
        {"private, new", WriteMetadata::Private, Before::Nothing, 0600},
        {"kept over a 0640 file", WriteMetadata::KeepReplaced, Before::File, 0640},
        {"kept, new: 0666 less the umask", WriteMetadata::KeepReplaced, Before::Nothing, 0640},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const Scene scene = setUp(dir.path(), c.before);
        const bool attributeSet =
            c.before == Before::File &&
            ::setxattr(scene.file.c_str(), "user.nivra-test", "kept", 4, 0) == 0;
        WriteOptions options;
        options.metadata = c.metadata;
        ASSERT_TRUE(writeFile(scene.written, "new", options).written());
        EXPECT_EQ(modeOf(scene.written), c.expected);
        char value[8];
        const ssize_t length = ::getxattr(scene.written.c_str(), "user.nivra-test", value, 8);
        EXPECT_EQ(length == 4, attributeSet && c.metadata == WriteMetadata::KeepReplaced);
    }
    ::umask(mask);
}

TEST(FileWriter, KeptModeRefusesAReadOnlyFileThatThePrivateOneReplaces) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root writes a read-only file anyway";
    }
    for (const WriteMetadata metadata : {WriteMetadata::Private, WriteMetadata::KeepReplaced}) {
        TempDir dir;
        const Scene scene = setUp(dir.path(), Before::File);
        ::chmod(scene.file.c_str(), 0440);
        WriteOptions options;
        options.metadata = metadata;
        const WriteResult result = writeFile(scene.written, "new", options);
        if (metadata == WriteMetadata::KeepReplaced) {
            EXPECT_EQ(result.status, WriteStatus::Failed);
            EXPECT_EQ(result.error, std::errc::permission_denied);
            EXPECT_EQ(readFileBytes(scene.written), kOld);
        } else {
            EXPECT_TRUE(result.written());
            EXPECT_EQ(readFileBytes(scene.written), "new");
        }
    }
}

TEST(FileWriter, ALinkIsWrittenThroughOrReplacedAndHardLinksKeptOrLeft) {
    const struct {
        const char* name;
        Before before;
        bool WriteOptions::*option;
        bool on;
        const char* otherName;  // the link's file, or the second name
        std::string otherHolds;
    } cases[] = {
        {"a link replaced", Before::LinkToFile, &WriteOptions::throughSymlink, false, "real.md",
         kOld},
        {"a link written through", Before::LinkToFile, &WriteOptions::throughSymlink, true,
         "real.md", "new"},
        {"a second name left", Before::FileWithTwoNames, &WriteOptions::keepHardLinks, false,
         "other.md", kOld},
        {"a second name kept", Before::FileWithTwoNames, &WriteOptions::keepHardLinks, true,
         "other.md", "new"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const Scene scene = setUp(dir.path(), c.before);
        WriteOptions options;
        options.*c.option = c.on;
        ASSERT_TRUE(writeFile(scene.written, "new", options).written());
        EXPECT_EQ(readFileBytes(scene.written), "new");
        EXPECT_EQ(readFileBytes(dir.path() / c.otherName), c.otherHolds);
        EXPECT_EQ(fs::is_symlink(scene.written), c.before == Before::LinkToFile && c.on);
    }
}

TEST(FileWriter, AnUnseenChangeIsRefusedBeforeAnyDiskCall) {
    const struct {
        const char* name;
        std::function<void(const fs::path&)> change;  // what another program did
        WriteStatus expected;
    } cases[] = {
        {"unchanged", [](const fs::path&) {}, WriteStatus::Written},
        {"other bytes of the same length",
         [](const fs::path& p) { put(p, std::string(kOld.size(), 'x')); },
         WriteStatus::ChangedOnDisk},
        {"grown by a byte", [](const fs::path& p) { put(p, kOld + "!"); },
         WriteStatus::ChangedOnDisk},
        {"emptied", [](const fs::path& p) { put(p, ""); }, WriteStatus::ChangedOnDisk},
        {"gone: written again", [](const fs::path& p) { fs::remove(p); }, WriteStatus::Written},
        {"a FIFO in its place",
         [](const fs::path& p) {
             fs::remove(p);
             ::mkfifo(p.c_str(), 0600);
         },
         WriteStatus::UnreadableOnDisk},
        {"a folder in its place",
         [](const fs::path& p) {
             fs::remove(p);
             fs::create_directory(p);
         },
         WriteStatus::UnreadableOnDisk},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const Scene scene = setUp(dir.path(), Before::File);
        c.change(scene.written);
        const bool wasFile = fs::is_regular_file(scene.written);
        const std::string before = wasFile ? readFileBytes(scene.written) : std::string();
        WriteOptions options;
        options.unchangedFrom = kOld;
        PowerCutDisk disk(dir.path());
        const WriteResult result = writeFile(scene.written, "new", options);
        EXPECT_EQ(result.status, c.expected);
        if (c.expected == WriteStatus::Written) {
            EXPECT_EQ(readFileBytes(scene.written), "new");
        } else {
            EXPECT_EQ(disk.calls(), 0u);
            if (wasFile) {
                EXPECT_EQ(readFileBytes(scene.written), before);
            }
        }
    }
}

TEST(FileWriter, AFixedTemporaryIsTakenOverButNeverWrittenThroughALink) {
    TempDir dir;
    WriteOptions options;
    options.temporary = WriteTemporary::Fixed;
    const fs::path target = dir.path() / "x.json";
    // A kill's leftover, longer than the new bytes: emptied, not written over in part.
    put(dir.path() / "x.json.tmp", std::string(100, 'z'));
    ASSERT_TRUE(writeFile(target, "new", options).written());
    EXPECT_EQ(readFileBytes(target), "new");
    EXPECT_FALSE(fs::exists(dir.path() / "x.json.tmp"));

    const fs::path outside = dir.path() / "outside";
    put(outside, "not ours");
    fs::create_symlink(outside, dir.path() / "x.json.tmp");
    EXPECT_EQ(writeFile(target, "newer", options).status, WriteStatus::Failed);
    EXPECT_EQ(readFileBytes(outside), "not ours");
    EXPECT_EQ(readFileBytes(target), "new");
}

}  // namespace
}  // namespace nivra
