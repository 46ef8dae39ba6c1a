// The backup runner against the stand-in service: what a first and a later run write, the
// retries, resuming, a full disk, and hostile names, indexes and links.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "backup/backup_runner.h"
#include "backup/fake_clock.h"
#include "support/handler_harness.h"
#include "files/atomic_write.h"
#include "files/safe_names.h"
#include "text/base64.h"
#include "service_client/service_client.h"
#include "support/temp_dir.h"

namespace nivra::backup {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::readFileBytes;

constexpr std::string_view kImageA = "\x89PNG image a";
// The bytes differ from `kImageA` so that an image saved under the other's name fails the
// comparison. In both, the hex escape ends at `P`, which is no hex digit.
constexpr std::string_view kImageEvil = "\x89PNG image evil";

class BackupRunnerTest : public ::testing::Test {
protected:
    // The server object is not the fixture's own, so faults are cleared before anything else.
    // Requests are cleared last, so that a test counts only what its own runs send.
    void SetUp() override {
        m_standIn.clearFaults();
        m_data = account();
        m_standIn.putState(m_data);
        m_service.setCookie(m_standIn.sessionCookie(test::kWriter));
        m_standIn.clearRequests();
    }

    // Also runs after a failed ASSERT has ended a test early, so its faults do not reach the next
    // user of the server.
    void TearDown() override { m_standIn.clearFaults(); }

    // Three notebooks (one with a hostile name), notes with the same title, a hostile title,
    // CRLF line ends, images on the image host (one with a hostile name) and elsewhere.
    json account() {
        // The address is known only at run time, so note texts that link hosted images are built
        // here and cannot be constants.
        const std::string host = m_standIn.uploadUrl();
        json data = test::writerData({}, {});
        data["notebooks"] = {{{"id", 101}, {"user_id", 1}, {"name", "日记"}},
                             {{"id", 102}, {"user_id", 1}, {"name", "技术 \"Tech\""}},
                             {{"id", 103}, {"user_id", 1}, {"name", "../逃逸"}}};
        data["notes"] = {
            note(10101, 101, "第一天", 1,
                 "# 第一天\r\n![图](" + host +
                     "/upload_images/a.png)\r\n![外](http://127.0.0.1:9/x.png)\r\n"),
            note(10102, 101, "第一天", 2, "同名的 second 😀\n"),
            note(10201, 102, "CON", 1,
                 "![](" + host + "/upload_images/..%2F..%2Fevil.png) ![again](" + host +
                     "/upload_images/a.png)"),
            note(10301, 103, "../../outside", 5, "x"),
        };
        // A list of pairs that each start with a string becomes a JSON object, here keyed by the
        // image's path. The notes above are objects already, so their list becomes an array.
        data["images"] = {{"upload_images/a.png", image(kImageA)},
                          {"upload_images/..%2F..%2Fevil.png", image(kImageEvil)}};
        return data;
    }

    static json note(int id, int notebook, const std::string& title, int counter,
                     const std::string& content) {
        return {{"id", id},
                {"notebook_id", notebook},
                {"title", title},
                {"autosave_control", counter},
                {"content", content}};
    }
    // Base64 because the image bytes start with 0x89, which is not valid UTF-8 and so cannot stand
    // in a JSON string.
    static json image(std::string_view bytes) {
        return {{"content_type", "image/png"}, {"base64", base64Encode(bytes)}};
    }
    // Gives a reference into `m_data`, so assigning through it edits the account. Adding a note
    // can move the array's elements, so don't hold the reference across a `push_back`. An unknown
    // id throws, which fails the test instead of quietly creating a note.
    json& noteData(int id) {
        for (json& note : m_data["notes"]) {
            if (note["id"] == id) {
                return note;
            }
        }
        throw std::runtime_error("no such note");
    }

    // Folder, service and clock stay the same from call to call; only the runner is new. The
    // callback is given the runner so that a test can cancel from inside the run, and it is
    // checked first because calling an empty `std::function` throws.
    BackupSummary run(FileWriter writer = {},
                      std::function<void(BackupRunner&, const BackupProgress&)> onProgress = {}) {
        BackupRunner runner(
            m_service, m_clock,
            BackupOptions{root(), m_standIn.uploadUrl(), Politeness{}, std::move(writer)});
        return runner.run([&](const BackupProgress& progress) {
            if (onProgress) {
                onProgress(runner, progress);
            }
        });
    }

    // One level below the temporary folder, so that anything written beside it can be seen, and
    // not created by the fixture, so that a first run starts with the folder missing.
    fs::path root() const { return m_folder.path() / "backup"; }
    fs::path at(std::string_view relative) const { return root() / utf8Path(relative); }

    // Everything under the chosen folder is a real file or folder inside it, and nothing was
    // written beside it.
    void expectContained() const {
        std::size_t beside = 0;
        for (const auto& entry : fs::directory_iterator(m_folder.path())) {
            beside += entry.path() != root();
        }
        EXPECT_EQ(beside, 0u) << "files beside the chosen folder";
        // The iterator does not follow links to folders by default, so a link shows up as an entry
        // itself. The path comparison below works on text alone and would not notice where a link
        // leads.
        for (const auto& entry : fs::recursive_directory_iterator(root())) {
            EXPECT_FALSE(entry.is_symlink()) << entry.path();
            const fs::path relative = entry.path().lexically_relative(root());
            EXPECT_FALSE(relative.empty() || *relative.begin() == "..") << entry.path();
        }
    }

    // Matches the end of the target, so "/content" counts the text requests of all notes together,
    // such as "/author/notes/10101/content".
    int requestsTo(std::string_view server, std::string_view suffix) {
        int count = 0;
        for (const test::RecordedRequest& request : m_standIn.requests()) {
            count += request.server == server && std::string_view(request.target).ends_with(suffix);
        }
        return count;
    }

    // Must stay above `m_service`: members are initialized in the order they are declared, and the
    // client takes its addresses from here.
    test::StandInServer& m_standIn = test::standIn();
    test::TempDir m_folder;
    FakeClock m_clock;
    ServiceClient m_service{ServiceAddresses{m_standIn.baseUrl(), m_standIn.uploadUrl()}};
    json m_data;
};

TEST_F(BackupRunnerTest, FirstRunCopiesEveryNoteExactlyAndItsImages) {
    const BackupSummary summary = run();
    // The message after `<<` is evaluated only when the check fails, so `front()` is not called on
    // an empty list.
    EXPECT_TRUE(summary.failures.empty()) << summary.failures.front().what;
    EXPECT_EQ(summary.copied, 4);
    EXPECT_EQ(summary.unchanged, 0);
    EXPECT_EQ(summary.images, 3);  // a.png is kept once per notebook that links it
    EXPECT_FALSE(summary.cancelled);

    EXPECT_EQ(readFileBytes(at("日记/第一天.md")), noteData(10101)["content"]);
    EXPECT_EQ(readFileBytes(at("日记/第一天 (2).md")), noteData(10102)["content"]);
    // Quotes and slashes turn into underscores, leading dots go, and `CON`, a reserved device name
    // on Windows, gets an underscore in front. So "../../outside" ends as "_.._outside".
    EXPECT_EQ(readFileBytes(at("技术 _Tech_/_CON.md")), noteData(10201)["content"]);
    EXPECT_EQ(readFileBytes(at("_逃逸/_.._outside.md")), "x");
    EXPECT_EQ(readFileBytes(at("日记/images/a.png")), kImageA);
    EXPECT_EQ(readFileBytes(at("技术 _Tech_/images/a.png")), kImageA);
    EXPECT_EQ(readFileBytes(at("技术 _Tech_/images/%2F..%2Fevil.png")), kImageEvil);
    expectContained();

    // The index maps each note to its file and each image to its original address.
    const json index = json::parse(readFileBytes(at("日记/index.json")));
    // The service sends the id as the number 101; the index keeps it as a string.
    EXPECT_EQ(index["notebook"]["id"], "101");
    ASSERT_EQ(index["notes"].size(), 2u);
    // The order of notes in the index is not part of what is checked, so the entry is looked up by
    // id.
    const json first = index["notes"][0]["id"] == "10101" ? index["notes"][0] : index["notes"][1];
    EXPECT_EQ(first["counter"], 1);
    EXPECT_EQ(first["file"], "第一天.md");
    EXPECT_EQ(first["images"], json::parse(R"([{"address":")" + m_standIn.uploadUrl() +
                                           R"(/upload_images/a.png","file":"a.png"}])"));
    const json account = json::parse(readFileBytes(at("index.json")));
    EXPECT_EQ(account["notebooks"].size(), 3u);

    // The service got the session; the image host never did.
    int storageRequests = 0;
    for (const test::RecordedRequest& request : m_standIn.requests()) {
        bool cookie = false;
        for (const auto& [name, value] : request.headers) {
            cookie = cookie || name == "Cookie";
        }
        if (request.server == "storage") {
            ++storageRequests;
            EXPECT_FALSE(cookie) << request.target;
        } else {
            // This half also shows that the header search works: if the name never matched, the
            // check for the image host would pass without proving anything.
            EXPECT_TRUE(cookie) << request.target;
        }
    }
    EXPECT_EQ(storageRequests, 3);
}

TEST_F(BackupRunnerTest, LaterRunFetchesOnlyChangesRenamesAndRetires) {
    ASSERT_TRUE(run().failures.empty());

    noteData(10101)["title"] = "第二天";      // renamed, same counter
    noteData(10102)["autosave_control"] = 3;  // changed
    noteData(10102)["content"] = "改过了\n";
    noteData(10201)["deleted"] = true;                               // deleted
    m_data["notes"].push_back(note(10103, 101, "新的", 0, "新\n"));  // new
    m_data["notebooks"][2]["deleted"] = true;                        // a whole notebook deleted
    m_standIn.putState(m_data);
    fs::remove(at("日记/images/a.png"));  // an image gone from the folder
    m_standIn.clearRequests();

    const BackupSummary summary = run();
    EXPECT_TRUE(summary.failures.empty()) << summary.failures.front().what;
    // Copied are 10102 (changed) and 10103 (new). Note 10101 has a new title but the same counter,
    // so it counts as unchanged and its file is renamed without a fetch. The two deleted notes
    // count as neither.
    EXPECT_EQ(summary.copied, 2);
    EXPECT_EQ(summary.unchanged, 1);
    // The missing a.png is fetched again although its note is unchanged and its text is not asked
    // for.
    EXPECT_EQ(summary.images, 1);
    EXPECT_EQ(requestsTo("service", "/content"), 2);
    EXPECT_EQ(requestsTo("storage", ".png"), 1);

    EXPECT_EQ(readFileBytes(at("日记/第二天.md")), noteData(10101)["content"]);
    EXPECT_EQ(readFileBytes(at("日记/第一天.md")), "改过了\n");  // took the name that was freed
    EXPECT_FALSE(fs::exists(at("日记/第一天 (2).md")));
    EXPECT_EQ(readFileBytes(at("日记/新的.md")), "新\n");
    EXPECT_EQ(readFileBytes(at("日记/images/a.png")), kImageA);
    EXPECT_FALSE(fs::exists(at("技术 _Tech_/_CON.md")));
    // A deleted note goes to `deleted` inside its own notebook's folder; a deleted notebook goes
    // whole to `deleted` under the root.
    EXPECT_EQ(readFileBytes(at("技术 _Tech_/deleted/_CON.md")), noteData(10201)["content"]);
    EXPECT_FALSE(fs::exists(at("_逃逸")));
    EXPECT_EQ(readFileBytes(at("deleted/_逃逸/_.._outside.md")), "x");
    expectContained();

    // A third run finds nothing to do and asks for no note at all.
    m_standIn.clearRequests();
    const BackupSummary third = run();
    EXPECT_EQ(third.copied, 0);
    EXPECT_EQ(third.unchanged, 3);
    EXPECT_EQ(third.images, 0);
    EXPECT_EQ(requestsTo("service", "/content"), 0);
    EXPECT_EQ(requestsTo("storage", ".png"), 0);
}

TEST_F(BackupRunnerTest, RetriesOn429And5xxAndListsWhatStillFailed) {
    m_standIn.addFault({{"path", "/author/notes/10101/content"},
                        {"status", 429},
                        {"retry_after", 2},
                        {"times", 1}});
    m_standIn.addFault({{"path", "/author/notebooks"}, {"status", 503}, {"times", 2}});
    m_standIn.addFault(
        {{"server", "storage"}, {"path", "/upload_images/a.png"}, {"status", 502}, {"times", 1}});
    // Not retried: it adds nothing to the waits below and costs only this note.
    m_standIn.addFault({{"path", "/author/notes/10102/content"}, {"status", 404}});

    const BackupSummary summary = run();
    EXPECT_EQ(summary.copied, 3);
    ASSERT_EQ(summary.failures.size(), 1u);
    EXPECT_NE(summary.failures[0].what.find("第一天"), std::string::npos)
        << summary.failures[0].what;
    EXPECT_NE(summary.failures[0].what.find("404"), std::string::npos);
    EXPECT_EQ(summary.failures[0].retry, "再次运行备份即可重试");
    // A multiset, because the order in which the waits of different requests are recorded does not
    // matter here.
    std::multiset<long long> waits;
    for (const long long wait : m_clock.waits()) {
        waits.insert(wait);
    }
    // The notebook list: 1 s, then 2 s; the note: the 2 s it asked for; the image: 1 s.
    EXPECT_EQ(waits, (std::multiset<long long>{1000, 1000, 2000, 2000}));
    // Both notes in this notebook have the same title, so the failure text cannot tell them apart;
    // the missing numbered file shows that 10102 is the one that failed.
    EXPECT_FALSE(fs::exists(at("日记/第一天 (2).md")));

    // The failed note is not in the index, so the next run fetches it and nothing else.
    m_standIn.clearFaults();
    m_standIn.clearRequests();
    const BackupSummary again = run();
    EXPECT_TRUE(again.failures.empty());
    EXPECT_EQ(again.copied, 1);
    EXPECT_EQ(requestsTo("service", "/content"), 1);
    EXPECT_EQ(readFileBytes(at("日记/第一天 (2).md")), noteData(10102)["content"]);
}

TEST_F(BackupRunnerTest, InterruptedRunResumesWhereItStopped) {
    const BackupSummary first = run({}, [](BackupRunner& runner, const BackupProgress& progress) {
        // Work already under way may still finish after the cancel, so two or three notes can be
        // copied. The second run's numbers are therefore worked out from the first's: after 2
        // copied, 2 remain and 2 are unchanged.
        if (progress.done >= 2) {
            runner.cancel();
        }
    });
    EXPECT_TRUE(first.cancelled);
    ASSERT_GE(first.copied, 2);
    ASSERT_LT(first.copied, 4);
    // A write the machine did not finish.
    const fs::path leftover = at("日记/.第一天.md.0a1b2c3d.tmp");
    ASSERT_FALSE(writeFileAtomically(leftover, "half"));

    m_standIn.clearRequests();
    const BackupSummary second = run();
    EXPECT_FALSE(second.cancelled);
    EXPECT_TRUE(second.failures.empty());
    EXPECT_EQ(second.copied, 4 - first.copied);
    EXPECT_EQ(second.unchanged, first.copied);
    EXPECT_EQ(requestsTo("service", "/content"), 4 - first.copied);
    EXPECT_FALSE(fs::exists(leftover));
    for (const int id : {10101, 10102}) {
        EXPECT_EQ(readFileBytes(at(id == 10101 ? "日记/第一天.md" : "日记/第一天 (2).md")),
                  noteData(id)["content"]);
    }
}

TEST_F(BackupRunnerTest, FullDiskStopsTheRunAndLeavesEveryFileWhole) {
    // Atomic because notes are copied by more than one worker, which may call the writer at the
    // same time. It counts calls of the writer, not notes: four go through, and the fifth and
    // later report a full disk.
    std::atomic<int> writes{0};
    const BackupSummary summary = run([&](const fs::path& target, std::string_view bytes) {
        if (++writes > 4) {
            return std::make_error_code(std::errc::no_space_on_device);
        }
        return writeFileAtomically(target, bytes);
    });
    EXPECT_NE(summary.stoppedBy.find("磁盘空间不足"), std::string::npos) << summary.stoppedBy;
    EXPECT_FALSE(summary.cancelled);
    EXPECT_LT(summary.copied, 4);
    const std::map<std::string, int> files = {{"日记/第一天.md", 10101},
                                              {"日记/第一天 (2).md", 10102},
                                              {"技术 _Tech_/_CON.md", 10201},
                                              {"_逃逸/_.._outside.md", 10301}};
    // Which files were written before the disk filled is left open; a file may be missing, but one
    // that exists must be complete.
    for (const auto& [file, id] : files) {
        if (fs::exists(at(file))) {
            EXPECT_EQ(readFileBytes(at(file)), noteData(id)["content"]) << file;
        }
    }
    for (const auto& entry : fs::recursive_directory_iterator(root())) {
        EXPECT_FALSE(isAtomicWriteLeftover(entry.path().filename().string())) << entry.path();
    }
}

// An id outside the service's rule reaches no address, index or file: its entry is left out and
// counted, and the rest of the notebook is copied. An element naming no id is no entry at all.
TEST_F(BackupRunnerTest, EntriesWhoseIdBreaksTheRuleAreCountedAndLeftOut) {
    // This body replaces the notebook's list. The letters, the path, the 20 digits and the
    // full-width digits make the four counted entries; the last element has no id and is not
    // counted.
    m_standIn.addFault({{"path", "/author/notebooks/101/notes"},
                        {"body", R"([{"id":10101,"title":"第一天","autosave_control":1},)"
                                 R"({"id":"n-1","title":"字母"},{"id":"../10102","title":"上级"},)"
                                 R"({"id":"12345678901234567890","title":"太长"},)"
                                 R"({"id":"１０１","title":"全角"},{"title":"无编号"}])"}});
    const BackupSummary summary = run();
    ASSERT_EQ(summary.failures.size(), 1u) << summary.failures.back().what;
    EXPECT_EQ(summary.failures[0].what, "4 个条目的 id 无法识别，未备份");
    // Notes 10101, 10201 and 10301. Note 10102 is absent from the replaced list, so it is not
    // copied either.
    EXPECT_EQ(summary.copied, 3);
    EXPECT_EQ(requestsTo("service", "/content"), 3);
    EXPECT_EQ(readFileBytes(at("日记/第一天.md")), noteData(10101)["content"]);
    for (const char* title : {"字母", "上级", "太长", "全角", "无编号"}) {
        EXPECT_FALSE(fs::exists(at("日记/" + std::string(title) + ".md"))) << title;
    }
    const std::string index = readFileBytes(at("日记/index.json"));
    EXPECT_EQ(index.find("n-1"), std::string::npos) << index;
    expectContained();
}

// The service sends a note never written with its content null, or without the member; the
// editor opens both as empty notes, and the backup copies both as empty files.
TEST_F(BackupRunnerTest, NoteWithoutTextIsCopiedAsAnEmptyFile) {
    // Written out by hand because `note()` takes its content as a string and cannot express null.
    m_data["notes"].push_back({{"id", 10104},
                               {"notebook_id", 101},
                               {"title", "空的"},
                               {"autosave_control", 0},
                               {"content", nullptr}});
    m_data["notes"].push_back(note(10105, 101, "没有内容", 0, "x"));
    m_standIn.putState(m_data);
    // The answer has no content member. The stored text "x" would end up in the file if this fault
    // were not in force.
    m_standIn.addFault({{"path", "/author/notes/10105/content"}, {"body", R"({"title":"x"})"}});
    const BackupSummary summary = run();
    EXPECT_TRUE(summary.failures.empty()) << summary.failures.front().what;
    EXPECT_EQ(summary.copied, 6);
    for (const char* file : {"日记/空的.md", "日记/没有内容.md"}) {
        // Checked apart from the content, so that a missing file cannot pass for an empty one.
        EXPECT_TRUE(fs::is_regular_file(at(file))) << file;
        EXPECT_EQ(readFileBytes(at(file)), "") << file;
    }
}

TEST_F(BackupRunnerTest, NotesThatStartTogetherAllGetTheirImages) {
    // Both workers begin with a note that links an image, so both find images/ missing at
    // about the same moment; repeated in fresh folders to give that moment a chance.
    const std::string host = m_standIn.uploadUrl();
    m_data["notes"] = json::array();
    for (int n = 1; n <= 4; ++n) {
        m_data["notes"].push_back(
            note(10100 + n, 101, "图 " + std::to_string(n), 1,
                 "![](" + host + "/upload_images/" + std::to_string(n) + ".png)"));
        m_data["images"]["upload_images/" + std::to_string(n) + ".png"] = image(kImageA);
    }
    m_standIn.putState(m_data);
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        // Without this, later rounds would find the notes already copied and `images/` in place,
        // and the moment under test would come only once.
        fs::remove_all(root());
        const BackupSummary summary = run();
        EXPECT_TRUE(summary.failures.empty());
        EXPECT_EQ(summary.images, 4);
        for (int n = 1; n <= 4; ++n) {
            EXPECT_EQ(readFileBytes(at("日记/images/" + std::to_string(n) + ".png")), kImageA);
        }
    }
}

TEST_F(BackupRunnerTest, HostileIndexesAndLinksCannotLeadOutOfTheFolder) {
    fs::create_directories(at("日记"));
    ASSERT_FALSE(writeFileAtomically(
        at("index.json"),
        R"({"notebooks":[{"id":"101","name":"x","folder":"日记"},{"id":"102","name":"y","folder":"../../victim"}]})"));
    // The counter equals the service's, so a runner that believed this entry would take note 10101
    // as unchanged. The four copies expected below show that the entry is not relied on.
    ASSERT_FALSE(writeFileAtomically(
        at("日记/index.json"),
        R"({"notes":[{"id":"10101","counter":1,"file":"../../victim.md","images":[{"address":"a","file":"../../victim.png"}]}]})"));
    // A link to somewhere else where a notebook's folder would go: the writer's, so the
    // notebook takes another name.
    fs::create_directories(m_folder.path() / "victim");
    fs::create_directory_symlink(m_folder.path() / "victim", at("技术 _Tech_"));

    const BackupSummary summary = run();
    EXPECT_EQ(summary.copied, 4);
    EXPECT_TRUE(summary.failures.empty()) << summary.failures.front().what;
    EXPECT_TRUE(fs::is_empty(m_folder.path() / "victim"));
    EXPECT_TRUE(fs::is_symlink(at("技术 _Tech_")));
    EXPECT_EQ(readFileBytes(at("技术 _Tech_ (2)/_CON.md")), noteData(10201)["content"]);
    EXPECT_EQ(readFileBytes(at("日记/第一天.md")), noteData(10101)["content"]);
    // The link and its target are the test's own and would fail the containment check, so they go
    // first. Removing the link leaves its target, and removing the target works only while it is
    // empty.
    fs::remove(at("技术 _Tech_"));
    fs::remove(m_folder.path() / "victim");
    expectContained();
}

}  // namespace
}  // namespace nivra::backup
