// A backup into a folder that already holds the writer's own files, folders and links: the
// backup takes none of their names, changes none of their bytes and moves none of them, over
// runs in which the service's notes and notebooks are renamed, added and deleted.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <set>

#include "backup/backup_runner.h"
#include "backup/fake_clock.h"
#include "documents/harness/handler_harness.h"
#include "files/atomic_write.h"
#include "files/safe_names.h"
#include "service_client/service_client.h"
#include "support/temp_dir.h"

namespace nivra::backup {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::readFileBytes;

// Something of the writer's, as it must stay.
struct WriterEntry {
    enum class Kind { File, Folder, Link };
    fs::path path;
    Kind kind = Kind::File;
    std::string bytes;  // a file's content
    fs::path target;    // a link's target
};

void makeFile(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class ExistingFiles : public ::testing::Test {
protected:
    void SetUp() override {
        m_standIn.clearFaults();
        m_data = test::writerData({}, {});
        m_standIn.putState(m_data);
        m_service.setCookie(m_standIn.sessionCookie(test::kWriter));
        fs::create_directories(m_outside.path() / "folder");
    }

    BackupSummary run(std::vector<BackupProgress>* progress = nullptr,
                      const std::function<void(const BackupProgress&)>& onProgress = {}) {
        m_standIn.putState(m_data);
        BackupRunner runner(m_service, m_clock,
                            BackupOptions{chosen(), m_standIn.uploadUrl(), Politeness{}, {}});
        std::mutex mutex;
        return runner.run([&](const BackupProgress& reported) {
            std::lock_guard lock(mutex);
            if (progress) {
                progress->push_back(reported);
            }
            if (onProgress) {
                onProgress(reported);
            }
        });
    }

    fs::path chosen() const { return m_folder.path() / "chosen"; }

    void addNotebook(int id, const std::string& name) {
        m_data["notebooks"].push_back({{"id", id}, {"user_id", 1}, {"name", name}});
    }
    void addNote(int id, int notebook, const std::string& title, const std::string& content) {
        m_data["notes"].push_back({{"id", id},
                                   {"notebook_id", notebook},
                                   {"title", title},
                                   {"autosave_control", 1},
                                   {"content", content}});
    }

    // The writer's file, folder (with a file in it) or link, remembered for expectUntouched.
    void writerFile(const fs::path& path, std::string bytes) {
        fs::create_directories(path.parent_path());
        makeFile(path, bytes);
        m_writers.push_back({path, WriterEntry::Kind::File, std::move(bytes), {}});
    }
    void writerFolder(const fs::path& path, const std::string& fileInside) {
        fs::create_directories(path);
        m_writers.push_back({path, WriterEntry::Kind::Folder, {}, {}});
        writerFile(path / utf8Path(fileInside), "inside " + fileInside);
    }
    void writerLink(const fs::path& path, const fs::path& target) {
        fs::create_directories(path.parent_path());
        fs::create_symlink(target, path);
        m_writers.push_back({path, WriterEntry::Kind::Link, {}, target});
    }

    // Every path under `folder` with its kind, for the message of a failed run.
    static std::string tree(const fs::path& folder) {
        std::set<std::string> lines;
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            const char kind = entry.is_symlink() ? 'l' : entry.is_directory() ? 'd' : 'f';
            lines.insert(std::string(1, kind) + " " +
                         pathUtf8(entry.path().lexically_relative(folder)));
        }
        std::string text;
        for (const std::string& line : lines) {
            text += line + "\n";
        }
        return text;
    }

    static bool matches(const WriterEntry& entry) {
        const fs::file_type type = fs::symlink_status(entry.path).type();
        switch (entry.kind) {
            case WriterEntry::Kind::File:
                return type == fs::file_type::regular && readFileBytes(entry.path) == entry.bytes;
            case WriterEntry::Kind::Folder:
                return type == fs::file_type::directory;
            case WriterEntry::Kind::Link:
                return type == fs::file_type::symlink &&
                       fs::read_symlink(entry.path) == entry.target;
        }
        return false;
    }

    // Every file, folder and link of the writer's is where it was, as it was.
    void expectUntouched() const {
        for (const WriterEntry& entry : m_writers) {
            SCOPED_TRACE(pathUtf8(entry.path));
            const fs::file_type type = fs::symlink_status(entry.path).type();
            switch (entry.kind) {
                case WriterEntry::Kind::File:
                    EXPECT_EQ(type, fs::file_type::regular);
                    EXPECT_EQ(readFileBytes(entry.path), entry.bytes);
                    break;
                case WriterEntry::Kind::Folder:
                    EXPECT_EQ(type, fs::file_type::directory);
                    break;
                case WriterEntry::Kind::Link:
                    EXPECT_EQ(type, fs::file_type::symlink);
                    if (type == fs::file_type::symlink) {
                        EXPECT_EQ(fs::read_symlink(entry.path), entry.target);
                    }
                    break;
            }
        }
    }

    // Every note the service lists is in the backup under `root`, as its index says, byte for
    // byte in a file of its own.
    void expectBackedUp(const fs::path& root) const {
        const json account = json::parse(readFileBytes(root / "index.json"), nullptr, false);
        ASSERT_TRUE(account.is_object() && account.contains("notebooks")) << "no index in " << root;
        std::map<std::string, std::map<std::string, fs::path>> files;  // notebook -> note -> file
        for (const json& notebook : account["notebooks"]) {
            const fs::path folder = root / utf8Path(notebook.value("folder", ""));
            EXPECT_EQ(fs::symlink_status(folder).type(), fs::file_type::directory) << folder;
            const json index = json::parse(readFileBytes(folder / "index.json"), nullptr, false);
            ASSERT_TRUE(index.is_object() && index.contains("notes")) << "no index in " << folder;
            for (const json& note : index["notes"]) {
                files[notebook.value("id", "")][note.value("id", "")] =
                    folder / utf8Path(note.value("file", ""));
            }
        }
        std::set<fs::path> seen;
        for (const json& note : m_data["notes"]) {
            const std::string notebook = std::to_string(note["notebook_id"].get<int>());
            if (note.value("deleted", false) || !listed(notebook)) {
                continue;
            }
            const std::string id = std::to_string(note["id"].get<int>());
            SCOPED_TRACE("note " + id + " " + note["title"].get<std::string>());
            const auto file = files[notebook].find(id);
            ASSERT_NE(file, files[notebook].end());
            EXPECT_TRUE(seen.insert(file->second).second) << "two notes in one file";
            EXPECT_EQ(fs::symlink_status(file->second).type(), fs::file_type::regular);
            EXPECT_EQ(readFileBytes(file->second), note["content"]);
        }
    }

    bool listed(const std::string& notebook) const {
        for (const json& entry : m_data["notebooks"]) {
            if (std::to_string(entry["id"].get<int>()) == notebook) {
                return !entry.value("deleted", false);
            }
        }
        return false;
    }

    test::StandInServer& m_standIn = test::sharedStandIn();
    test::TempDir m_folder;
    test::TempDir m_outside;  // what the writer's links lead to
    FakeClock m_clock;
    ServiceClient m_service{ServiceAddresses{m_standIn.baseUrl(), m_standIn.uploadUrl()}};
    json m_data;
    std::vector<WriterEntry> m_writers;
};

TEST_F(ExistingFiles, AFolderWithTheWritersFilesGetsTheBackupInASubfolderOfItsOwn) {
    // ~/Documents holding 日记/周报.md, and a note 周报 in the notebook 日记.
    addNotebook(101, "日记");
    addNote(10101, 101, "周报", "服务上的周报\n");
    writerFile(chosen() / utf8Path("日记/周报.md"), "我自己的周报\n");
    writerFile(chosen() / utf8Path("index.json"), "{\"mine\": true}\n");
    writerFile(chosen() / utf8Path("简书备份"), "a file of that name");  // the subfolder's name

    std::vector<BackupProgress> progress;
    const BackupSummary first = run(&progress);
    EXPECT_TRUE(first.failures.empty());
    EXPECT_EQ(first.copied, 1);
    const fs::path root = chosen() / utf8Path("简书备份 (2)");
    EXPECT_EQ(first.folder, root);
    EXPECT_EQ(first.subfolder, "简书备份 (2)");
    ASSERT_FALSE(progress.empty());
    for (const BackupProgress& reported : progress) {
        EXPECT_EQ(reported.subfolder, "简书备份 (2)");
    }
    expectUntouched();
    expectBackedUp(root);
    EXPECT_EQ(readFileBytes(root / utf8Path("日记/周报.md")), "服务上的周报\n");

    // Chosen again, the folder finds its backup where the last run put it.
    m_data["notes"][0]["autosave_control"] = 2;
    m_data["notes"][0]["content"] = "改过的周报\n";
    const BackupSummary second = run();
    EXPECT_EQ(second.folder, root);
    EXPECT_EQ(second.copied, 1);
    expectUntouched();
    expectBackedUp(root);
    EXPECT_FALSE(fs::exists(chosen() / utf8Path("简书备份 (3)")));
}

TEST_F(ExistingFiles, AnEmptyOrMissingFolderOrOneTheBackupKeepsIsUsedAsItIs) {
    addNotebook(101, "日记");
    addNote(10101, 101, "周报", "x");
    fs::create_directories(chosen());
    const BackupSummary first = run();
    EXPECT_EQ(first.folder, chosen());
    EXPECT_EQ(first.subfolder, "");
    expectBackedUp(chosen());
    // The writer's own things added beside the backup later do not move it elsewhere.
    writerFile(chosen() / utf8Path("我的.txt"), "mine");
    const BackupSummary second = run();
    EXPECT_EQ(second.folder, chosen());
    EXPECT_EQ(second.unchanged, 1);
    expectUntouched();
}

TEST_F(ExistingFiles, InsideItsOwnFolderTheBackupTakesNoNameThatIsAlreadyThere) {
    addNotebook(101, "日记");
    addNote(10101, 101, "周报", "周报\n");
    addNote(10102, 101, "月报", "月报\n");
    ASSERT_TRUE(run().failures.empty());

    // Between runs the writer puts their own things where the backup's next names would go.
    writerFile(chosen() / utf8Path("日记/新的.md"), "我的新的\n");
    writerFile(chosen() / utf8Path("日记/年报.md"), "我的年报\n");
    writerFile(chosen() / utf8Path("日记/.renaming-10101"), "odd name, still mine");
    writerFile(chosen() / utf8Path("日记/.新的.md.0a1b2c3d.tmp"), "named like a leftover");
    writerLink(chosen() / utf8Path("技术"), m_outside.path() / "folder");
    writerFolder(chosen() / utf8Path("旅行"), "照片.md");
    addNote(10103, 101, "新的", "服务上新的\n");  // a new note
    m_data["notes"][0]["title"] = "年报";         // a renamed note
    m_data["notes"][1]["autosave_control"] = 5;   // a changed note
    addNotebook(102, "技术");                     // new notebooks
    addNotebook(103, "旅行");
    addNote(10201, 102, "笔记", "技术笔记\n");
    addNote(10301, 103, "照片", "旅行照片\n");

    const BackupSummary summary = run();
    EXPECT_TRUE(summary.failures.empty()) << summary.failures.front().what;
    expectUntouched();
    expectBackedUp(chosen());
    EXPECT_TRUE(fs::is_empty(m_outside.path() / "folder"));
    EXPECT_EQ(readFileBytes(chosen() / utf8Path("日记/新的 (2).md")), "服务上新的\n");
    EXPECT_EQ(readFileBytes(chosen() / utf8Path("日记/年报 (2).md")), "周报\n");
    EXPECT_EQ(readFileBytes(chosen() / utf8Path("技术 (2)/笔记.md")), "技术笔记\n");
    EXPECT_EQ(readFileBytes(chosen() / utf8Path("旅行 (2)/照片.md")), "旅行照片\n");

    // Once the writer's file is gone, the note moves to the name of its title, unread.
    fs::remove(chosen() / utf8Path("日记/新的.md"));
    std::erase_if(m_writers, [](const WriterEntry& entry) {
        return entry.path.filename() == utf8Path("新的.md");
    });
    const BackupSummary again = run();
    EXPECT_EQ(again.copied, 0);
    expectUntouched();
    expectBackedUp(chosen());
    EXPECT_EQ(readFileBytes(chosen() / utf8Path("日记/新的.md")), "服务上新的\n");
    EXPECT_FALSE(fs::exists(chosen() / utf8Path("日记/新的 (2).md")));
}

TEST_F(ExistingFiles, WhatTheWriterPutsInPlaceOfTheBackupsOwnFileOrFolderIsTheirs) {
    addNotebook(101, "日记");
    addNote(10101, 101, "周报", "周报\n");
    addNotebook(102, "技术");
    addNote(10201, 102, "笔记", "笔记\n");
    ASSERT_TRUE(run().failures.empty());

    // The backup's folder of 技术 replaced by a link, its 周报.md by a folder of the writer's.
    fs::remove_all(chosen() / utf8Path("技术"));
    writerLink(chosen() / utf8Path("技术"), m_outside.path() / "folder");
    fs::remove(chosen() / utf8Path("日记/周报.md"));
    writerFolder(chosen() / utf8Path("日记/周报.md"), "我的.txt");
    m_data["notes"][0]["autosave_control"] = 2;

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const BackupSummary summary = run();
        EXPECT_TRUE(summary.failures.empty()) << summary.failures.front().what;
        expectUntouched();
        expectBackedUp(chosen());
        EXPECT_TRUE(fs::is_empty(m_outside.path() / "folder"));
        EXPECT_EQ(readFileBytes(chosen() / utf8Path("技术 (2)/笔记.md")), "笔记\n");
        EXPECT_EQ(readFileBytes(chosen() / utf8Path("日记/周报 (2).md")), "周报\n");
    }
}

TEST_F(ExistingFiles, ANameTheWriterTakesWhileTheRunGoesIsNotReplaced) {
    addNotebook(101, "日记");
    addNote(10101, 101, "周报", "周报\n");
    const fs::path planned = chosen() / utf8Path("日记/周报.md");
    const BackupSummary summary = run(nullptr, [&](const BackupProgress& progress) {
        // The note is about to be read: its name was free when the run planned it.
        if (progress.note == "周报" && !fs::exists(planned) && m_writers.empty()) {
            writerFile(planned, "我刚存的");
        }
    });
    ASSERT_EQ(summary.failures.size(), 1u);
    EXPECT_NE(summary.failures[0].what.find("周报.md"), std::string::npos);
    expectUntouched();

    const BackupSummary next = run();
    EXPECT_TRUE(next.failures.empty());
    expectUntouched();
    expectBackedUp(chosen());
    EXPECT_EQ(readFileBytes(chosen() / utf8Path("日记/周报 (2).md")), "周报\n");
}

// The hostile version: random trees of the writer's files, folders and links, at names that
// collide with the names the backup would give, before every run; between runs the service's
// notes and notebooks are renamed, added, changed and deleted.
class RandomExistingFiles : public ExistingFiles {
protected:
    const std::vector<std::string> kTitles = {"周报", "日记", "Note", "NOTE", "a/b", "CON", "同名"};
    const std::vector<std::string> kNotebookNames = {"日记",   "技术",     "deleted",
                                                     "images", "简书备份", "Index.json"};

    std::string pick(const std::vector<std::string>& from) {
        return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(m_random)];
    }
    int between(int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(m_random);
    }

    // Names the backup could give or use in a folder: its notes' and notebooks' names, numbered
    // ones, its own temporary and reserved names.
    std::vector<std::string> collidingNames() const {
        std::vector<std::string> names = {"index.json", "deleted",      "images",
                                          "简书备份",   "简书备份 (2)", ".index.json.0a1b2c3d.tmp"};
        for (const std::string& title : kTitles) {
            const std::string safe = safeFileName(title);
            for (const std::string& name : {safe + ".md", safe + " (2).md", safe + " (3).md",
                                            "." + safe + ".md.12ab34cd.tmp"}) {
                names.push_back(name);
            }
        }
        for (const std::string& name : kNotebookNames) {
            names.push_back(safeFileName(name));
            names.push_back(safeFileName(name) + " (2)");
        }
        for (const json& note : m_data["notes"]) {
            names.push_back(".renaming-" + std::to_string(note["id"].get<int>()));
        }
        return names;
    }

    // The names each folder's index records now, index.json included: a hidden file named like
    // an unfinished write of one of them (".name.0a1b2c3d.tmp") counts as the backup's own.
    std::map<fs::path, std::set<std::string>> recordedNames(const fs::path& root) const {
        std::map<fs::path, std::set<std::string>> names;
        names[root].insert("index.json");
        for (const fs::path& folder : notebookFolders(root)) {
            names[folder].insert("index.json");
            const json index = json::parse(readFileBytes(folder / "index.json"), nullptr, false);
            if (!index.is_discarded() && index.contains("notes")) {
                for (const json& note : index["notes"]) {
                    names[folder].insert(note["file"].get<std::string>());
                }
            }
        }
        return names;
    }

    // Forgets the writer's files that a run could take for its own leftovers and did remove.
    void forgetRemovedLeftovers(const std::map<fs::path, std::set<std::string>>& recorded) {
        std::erase_if(m_writers, [&](const WriterEntry& entry) {
            const std::string name = pathUtf8(entry.path.filename());
            const auto folder = recorded.find(entry.path.parent_path());
            return entry.kind == WriterEntry::Kind::File && isAtomicWriteLeftover(name) &&
                   folder != recorded.end() &&
                   folder->second.contains(name.substr(1, name.size() - 14)) &&
                   !fs::exists(entry.path);
        });
    }

    // A notebook folder moves when the notebook is renamed, and into deleted/ when the service
    // no longer lists it, with whatever the writer put into it: follows the writer's things
    // from the folders before the run (by notebook) to the same place where each went.
    void followMovedFolders(const fs::path& root, const std::map<std::string, fs::path>& before) {
        const std::map<std::string, fs::path> after = notebookFoldersById(root);
        std::vector<fs::path> retired;
        std::error_code error;
        for (fs::directory_iterator it(root / "deleted", error), end; !error && it != end;
             it.increment(error)) {
            retired.push_back(it->path());
        }
        for (WriterEntry& entry : m_writers) {
            for (const auto& [id, folder] : before) {
                const fs::path tail = entry.path.lexically_relative(folder);
                if (tail.empty() || *tail.begin() == ".." || tail == ".") {
                    continue;
                }
                if (const auto kept = after.find(id); kept != after.end()) {
                    entry.path = kept->second / tail;
                    break;
                }
                for (const fs::path& moved : retired) {
                    WriterEntry candidate = entry;
                    candidate.path = moved / tail;
                    if (matches(candidate)) {
                        entry.path = candidate.path;
                        break;
                    }
                }
                break;
            }
        }
    }

    // A few of the writer's things in `folder`, at names nothing holds yet.
    void scatter(const fs::path& folder, int count) {
        const std::vector<std::string> names = collidingNames();
        for (int i = 0; i < count; ++i) {
            const fs::path path = folder / utf8Path(pick(names));
            if (fs::symlink_status(path).type() != fs::file_type::not_found) {
                continue;
            }
            switch (between(0, 5)) {
                case 0:
                case 1: {
                    std::string bytes = "writer's " + std::to_string(between(0, 1 << 20));
                    bytes += std::string("\0\xFF\r\n", 4);
                    writerFile(path, bytes);
                    break;
                }
                case 2:
                    writerFolder(path, pick(names));
                    break;
                case 3:
                    writerLink(path, m_outside.path() / "victim.md");
                    break;
                case 4:
                    writerLink(path, m_outside.path() / "folder");
                    break;
                default:
                    writerLink(path, m_outside.path() / "nowhere");
                    break;
            }
        }
    }

    // The folders the backup keeps under `root` now, by notebook, read from its index.
    std::map<std::string, fs::path> notebookFoldersById(const fs::path& root) const {
        std::map<std::string, fs::path> folders;
        const json account = json::parse(readFileBytes(root / "index.json"), nullptr, false);
        if (account.is_object() && account.contains("notebooks")) {
            for (const json& notebook : account["notebooks"]) {
                folders[notebook.value("id", "")] = root / utf8Path(notebook.value("folder", ""));
            }
        }
        return folders;
    }
    std::vector<fs::path> notebookFolders(const fs::path& root) const {
        std::vector<fs::path> folders;
        for (const auto& [id, folder] : notebookFoldersById(root)) {
            folders.push_back(folder);
        }
        return folders;
    }

    // What the writer does on the web between two runs.
    void changeTheService() {
        for (int changes = between(2, 8); changes > 0; --changes) {
            json& notes = m_data["notes"];
            json& notebooks = m_data["notebooks"];
            json& note = notes[between(0, static_cast<int>(notes.size()) - 1)];
            switch (between(0, 6)) {
                case 0:
                    note["title"] = pick(kTitles);
                    break;
                case 1:
                    note["content"] = "changed " + std::to_string(between(0, 1 << 20));
                    note["autosave_control"] = note["autosave_control"].get<int>() + 1;
                    break;
                case 2:
                    note["deleted"] = true;
                    break;
                case 3:
                    notebooks[between(0, static_cast<int>(notebooks.size()) - 1)]["name"] =
                        pick(kNotebookNames);
                    break;
                case 4:
                    if (between(0, 2) == 0) {
                        notebooks.back()["deleted"] = true;
                    }
                    addNotebook(m_nextNotebook++, pick(kNotebookNames));
                    break;
                default: {
                    const json& notebook =
                        notebooks[between(0, static_cast<int>(notebooks.size()) - 1)];
                    addNote(m_nextNote, notebook["id"], pick(kTitles),
                            "note " + std::to_string(m_nextNote));
                    ++m_nextNote;
                }
            }
        }
    }

    std::mt19937 m_random;
    int m_nextNotebook = 101;
    int m_nextNote = 1001;
};

TEST_F(RandomExistingFiles, NoByteOfTheWritersChangesOverManyRuns) {
    for (const unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        m_random.seed(seed);
        m_writers.clear();
        m_data = test::writerData({}, {});
        fs::remove_all(chosen());
        makeFile(m_outside.path() / "victim.md", "outside, not the backup's");
        m_writers.push_back({m_outside.path() / "victim.md",
                             WriterEntry::Kind::File,
                             "outside, not the backup's",
                             {}});
        for (int n = 0; n < 3; ++n) {
            addNotebook(m_nextNotebook++, pick(kNotebookNames));
        }
        for (int n = 0; n < 8; ++n) {
            addNote(m_nextNote, m_data["notebooks"][n % 3]["id"], pick(kTitles),
                    "note " + std::to_string(m_nextNote));
            ++m_nextNote;
        }

        // The chosen folder: missing, or holding some of the writer's things. Where the backup
        // goes: the chosen folder when nothing was in it, else the first subfolder name free.
        if (between(0, 3) > 0) {
            fs::create_directories(chosen());
            scatter(chosen(), between(0, 8));
        }
        fs::path root = chosen();
        if (fs::exists(chosen()) && !fs::is_empty(chosen())) {
            root = chosen() / utf8Path("简书备份");
            for (int n = 2; fs::symlink_status(root).type() != fs::file_type::not_found; ++n) {
                root = chosen() / utf8Path("简书备份 (" + std::to_string(n) + ")");
            }
        }

        for (int round = 0; round < 5; ++round) {
            SCOPED_TRACE("run " + std::to_string(round + 1));
            const auto recorded = recordedNames(root);
            const std::map<std::string, fs::path> folders = notebookFoldersById(root);
            const BackupSummary summary = run();
            EXPECT_EQ(summary.folder, root);
            forgetRemovedLeftovers(recorded);
            followMovedFolders(root, folders);
            expectUntouched();
            EXPECT_TRUE(fs::is_empty(m_outside.path() / "folder"));
            EXPECT_FALSE(fs::exists(m_outside.path() / "nowhere"));
            expectBackedUp(root);
            if (HasFailure()) {
                ADD_FAILURE() << "the chosen folder after the run:\n" << tree(chosen());
                for (const BackupFailure& failure : summary.failures) {
                    ADD_FAILURE() << failure.what;
                }
                return;
            }
            changeTheService();
            scatter(chosen(), between(0, 2));
            scatter(root, between(1, 8));
            for (const fs::path& folder : notebookFolders(root)) {
                scatter(folder, between(2, 10));
            }
        }
    }
}

}  // namespace
}  // namespace nivra::backup
