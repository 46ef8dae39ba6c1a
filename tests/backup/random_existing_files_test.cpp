// The hostile test of a backup into a folder that holds the writer's things: random trees of
// files, folders and links at the names the backup would give, before every run, over runs in
// which the service's notes and notebooks are renamed, added, changed and deleted.

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "backup/writer_files_fixture.h"
#include "files/atomic_write.h"

namespace nivra::backup {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::readFileBytes;
using test_support::ExistingFiles;
using test_support::makeFile;
using test_support::WriterEntry;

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

// Seeds 1 to 6 in the suite; NIVRA_BACKUP_SEEDS=<n> runs seeds 1 to n for a longer search.
unsigned seedCount() {
    const char* wanted = std::getenv("NIVRA_BACKUP_SEEDS");
    return wanted != nullptr && std::atoi(wanted) > 0 ? static_cast<unsigned>(std::atoi(wanted))
                                                      : 6u;
}

TEST_F(RandomExistingFiles, NoByteOfTheWritersChangesOverManyRuns) {
    for (unsigned seed = 1; seed <= seedCount(); ++seed) {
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
