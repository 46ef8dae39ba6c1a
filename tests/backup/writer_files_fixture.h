#pragma once

// A backup run against the stand-in service into a chosen folder that holds things of the
// writer's: files, folders and links made by the test, remembered so that a test can check that
// each is still where it was (or moved with a notebook folder of the backup's), as it was.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "backup/backup_runner.h"
#include "backup/fake_clock.h"
#include "support/handler_harness.h"
#include "files/safe_names.h"
#include "service_client/service_client.h"
#include "support/temp_dir.h"

namespace nivra::backup::test_support {

namespace fs = std::filesystem;
using nlohmann::json;
using test::readFileBytes;

// Something of the writer's, as it must stay.
struct WriterEntry {
    enum class Kind { File, Folder, Link };
    fs::path path;
    Kind kind = Kind::File;
    std::string bytes;  // a file's content
    // Compared as text with what the link holds, so a relative target must be given exactly as it
    // was created.
    fs::path target;    // a link's target
};

// Binary mode keeps line ends as given, which the byte comparisons need. The parent folder must
// exist, and an existing file is replaced.
inline void makeFile(const fs::path& path, std::string_view bytes) {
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

    // Publishes m_data again, so notebooks and notes added since SetUp or since an earlier run are
    // served. Each call builds a new runner on the same service client and clock, and a second run
    // meets what the first left in the chosen folder.
    BackupSummary run(std::vector<BackupProgress>* progress = nullptr,
                      const std::function<void(const BackupProgress&)>& onProgress = {}) {
        m_standIn.putState(m_data);
        BackupRunner runner(m_service, m_clock,
                            BackupOptions{chosen(), m_standIn.uploadUrl(), Politeness{}, {}});
        std::mutex mutex;
        return runner.run([&](const BackupProgress& reported) {
            // Reports are taken one at a time, even if they come from several threads. onProgress
            // runs with the lock held, so it must not cause another report on the same thread.
            std::lock_guard lock(mutex);
            if (progress) {
                progress->push_back(reported);
            }
            if (onProgress) {
                onProgress(reported);
            }
        });
    }

    // SetUp does not create this folder: it is absent at the start of a run unless a test has put
    // something in it.
    fs::path chosen() const { return m_folder.path() / "chosen"; }

    // Changes m_data only; the service learns of it at the next run(). Ids must differ, because
    // expectBackedUp finds folders and files by id.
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
        // Parent folders made on the way are not remembered; only the file itself is checked
        // later.
        fs::create_directories(path.parent_path());
        makeFile(path, bytes);
        m_writers.push_back({path, WriterEntry::Kind::File, std::move(bytes), {}});
    }
    // Adds two entries, the folder and its file: for "a.txt" the file's content is "inside a.txt".
    void writerFolder(const fs::path& path, const std::string& fileInside) {
        fs::create_directories(path);
        m_writers.push_back({path, WriterEntry::Kind::Folder, {}, {}});
        writerFile(path / utf8Path(fileInside), "inside " + fileInside);
    }
    // The link is remembered by its target's path, not by what lies there, so the target may be
    // missing.
    void writerLink(const fs::path& path, const fs::path& target) {
        fs::create_directories(path.parent_path());
        fs::create_symlink(target, path);
        m_writers.push_back({path, WriterEntry::Kind::Link, {}, target});
    }

    // Every path under `folder` with its kind, for the message of a failed run.
    static std::string tree(const fs::path& folder) {
        // The set sorts the lines, since the order of a directory iteration is unspecified.
        std::set<std::string> lines;
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            // The link test comes first because is_directory follows links: a link to a folder
            // would otherwise show as 'd'.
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

    // Applies the conditions of expectUntouched as a plain bool, so a test can try an entry under
    // another path without failing. symlink_status does not follow links, so a link that replaced
    // a file does not pass as that file.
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
        // Looks at the recorded paths only. For a folder just its kind is checked, so things added
        // inside it pass.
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
                    // read_symlink throws on anything but a link, so the target is read only when
                    // the kind is right.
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
        // With exceptions off, text that is not JSON gives a discarded value, which is_object
        // rejects below.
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
        // Holds the files already claimed. Two notes of equal content sharing one file would pass
        // the byte comparison, but the second insert fails here.
        std::set<fs::path> seen;
        for (const json& note : m_data["notes"]) {
            const std::string notebook = std::to_string(note["notebook_id"].get<int>());
            // Deleted notes, and notes of a deleted or absent notebook, are not demanded. Nor are
            // they forbidden: extra index entries pass.
            if (note.value("deleted", false) || !listed(notebook)) {
                continue;
            }
            const std::string id = std::to_string(note["id"].get<int>());
            SCOPED_TRACE("note " + id + " " + note["title"].get<std::string>());
            // operator[] makes an empty map for a notebook the index lacks, so the note is then
            // reported as not found.
            const auto file = files[notebook].find(id);
            ASSERT_NE(file, files[notebook].end());
            EXPECT_TRUE(seen.insert(file->second).second) << "two notes in one file";
            EXPECT_EQ(fs::symlink_status(file->second).type(), fs::file_type::regular);
            EXPECT_EQ(readFileBytes(file->second), note["content"]);
        }
    }

    // False both for a notebook marked deleted and for an id that m_data does not hold.
    bool listed(const std::string& notebook) const {
        for (const json& entry : m_data["notebooks"]) {
            if (std::to_string(entry["id"].get<int>()) == notebook) {
                return !entry.value("deleted", false);
            }
        }
        return false;
    }

    test::StandInServer& m_standIn = test::standIn();
    test::TempDir m_folder;
    test::TempDir m_outside;  // what the writer's links lead to
    FakeClock m_clock;
    // Built from m_standIn's addresses, so it must stay declared after m_standIn.
    ServiceClient m_service{ServiceAddresses{m_standIn.baseUrl(), m_standIn.uploadUrl()}};
    json m_data;
    std::vector<WriterEntry> m_writers;
};

}  // namespace nivra::backup::test_support
