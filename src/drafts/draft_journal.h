#pragma once

// The draft journal: keeps every change of the open note on disk until the service accepts it.
//
// record() is the UI thread's whole part: it hands the draft over under a short lock and
// returns. A writer thread of the journal's own writes it once the writer has paused for
// `quiet`, and at the latest `maxWait` after the first change not yet written, so a writer who
// never pauses still has a draft at most `maxWait` plus one write old. Only the newest draft
// of each note is written. Its flushed copy (see draft_folder.h) is written by a second thread,
// so a flush that waits a second behind other programs' writes never holds the next draft. A draft
// is removed once the service has accepted a save of exactly its text and title.
//
// Notes' drafts live in one folder per account (see draft_folder.h), locked by the process
// using it: a second process on the same account journals nothing rather than overwrite the
// first one's drafts. Files on disk belong to no account: their drafts (document keys starting
// "file-") go to the folder kFileDraftsFolder, signed in or not.
//
// The journal never writes over a draft it did not write since its folder was chosen (one an
// earlier run left, perhaps the only copy of a crash's text): it sets that one aside first
// ("<key>.json.earlier-<seconds>"), unless the program took it into the editor (adopt) or set
// it aside itself.

#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "drafts/draft.h"
#include "drafts/draft_folder.h"

namespace nivra {

class DraftJournal {
public:
    struct Timing {
        std::chrono::milliseconds quiet{40};
        std::chrono::milliseconds maxWait{150};
    };
    enum class AccountStatus { Ready, Unusable, TakenByAnotherProcess };

    // `root` is the drafts folder (draftsRoot() in the program). `onWriteFailure` runs once:
    // the first time a draft cannot be written (a full disk, a folder gone), on the writer
    // thread, or the files' folder cannot be used (another process holds it), on the thread
    // that first journals or looks for a file's draft.
    explicit DraftJournal(std::string root, Timing timing,
                          std::function<void()> onWriteFailure = {});
    // Writes what is pending, then ends the writer.
    ~DraftJournal();
    DraftJournal(const DraftJournal&) = delete;
    DraftJournal& operator=(const DraftJournal&) = delete;

    // Any thread. Writes what is pending for the account used so far, then switches to the
    // folder of the account `accountId` (the service's number for it). Until an account is
    // Ready, records are dropped. Once Ready, the drafts kept by earlier versions under each of
    // `formerNames` (nicknames, see former_folders.h) move into that folder.
    AccountStatus useAccount(std::string_view accountId, std::vector<std::string> formerNames = {});

    // Any thread (the UI thread in the program): hands the draft to the writer.
    void record(Draft draft);
    // Any thread: the service accepted a save of the note with this text and title. The draft
    // of exactly that version goes. With `baseCounter` (the saved version is one the writer's
    // text grew from, and the service's counter of it), a newer draft of the note is written
    // again naming that version as its base, so a recovery merges against what the service
    // holds rather than an older version.
    void confirmSaved(std::string documentKey, std::string content, std::string title,
                      std::optional<std::string> baseCounter = std::nullopt);
    // Any thread (the saving worker): a save of the note sending this text and title, claiming
    // `counter`, is about to go out. Every draft of the note written from now until the save is
    // confirmed names it (see Draft::sentText); returns once the newest one on disk does, so a
    // kill after the service took the save still finds the version the text grew from.
    void sending(std::string documentKey, std::string content, std::string title,
                 std::string counter);
    // Waits until everything recorded or confirmed so far is on disk, flushed copies included.
    void flush() { waitFor(Written::Flushed); }

    // The account's draft files, as found after a flush (empty without an account).
    std::vector<DraftFolder::Found> drafts();
    // The drafts of files on disk, as found after a flush.
    std::vector<DraftFolder::Found> fileDrafts();
    // By file name or document key; a key starting "file-" names a file's draft.
    bool setAside(std::string_view fileName, std::string_view reason);
    bool remove(std::string_view documentKey);

    // The draft an earlier run left for the document (`key` as openDocumentKey gives it), when
    // it is still in place and whole: nothing written since the folder was chosen replaced it.
    std::optional<Draft> earlierDraft(std::string_view key);
    // The editor took the earlier draft's text: later records may replace it.
    void adopt(std::string_view key);
    // Sets the earlier draft aside, unless this run has written the document's draft since.
    bool setAsideEarlier(std::string_view key, std::string_view reason);

    static bool isFileKey(std::string_view key) { return key.starts_with("file-"); }

private:
    // A folder in use, and the documents whose draft there this run may replace.
    struct Target {
        std::shared_ptr<DraftFolder> folder;
        std::set<std::string> owned;  // guarded by m_mutex
    };
    struct Pending {
        Draft draft;
        std::shared_ptr<Target> target;
    };
    struct Confirmation {
        std::string documentKey;
        std::string content;
        std::string title;
        std::optional<std::string> baseCounter;
    };
    // A save under way, as Draft's sent* fields name it.
    struct Sending {
        std::string content;
        std::string title;
        std::string counter;
    };
    static void stamp(Draft& draft, const Sending* sending);
    // Under m_mutex: a draft whose base is older than the last confirmed save takes that save.
    void rebaseOntoConfirmed(Draft& draft) const;
    using Clock = std::chrono::steady_clock;
    // A newest copy written, waiting for its flushed copy.
    struct Unsynced {
        Draft draft;
        std::shared_ptr<Target> target;
        std::uint64_t generation = 0;  // its folder's syncedGeneration() when it was written
    };
    enum class Written { Newest, Flushed };
    void waitFor(Written what);
    // Writer thread: queues the flushed copy of a draft whose newest copy was just written.
    void queueSynced(const Draft& draft, const std::shared_ptr<Target>& target);
    void warnOnce(bool failed, std::unique_lock<std::mutex>& lock);

    void run();
    void runSyncer();
    std::shared_ptr<DraftFolder> folder();
    std::shared_ptr<Target> targetFor(std::string_view key);
    // Prepares and locks the files' folder, once.
    void useFilesFolder();
    // Writer thread: the newest copy of one draft, after setting aside one it did not write.
    bool writeNewest(const Pending& pending);

    const std::string m_root;
    const Timing m_timing;
    std::function<void()> m_onWriteFailure;

    // Held by the writer while it writes a batch and by the calls that move drafts, so a
    // draft is never set aside while the writer decides to replace it.
    std::mutex m_diskMutex;
    std::mutex m_mutex;  // guards the members below; never held while touching the disk
    std::condition_variable m_changed;
    std::shared_ptr<DraftFolder> m_folder;
    std::shared_ptr<Target> m_account;  // m_folder's
    std::shared_ptr<Target> m_files;    // null until used, or when its folder cannot be used
    bool m_filesTried = false;
    std::map<std::string, Pending> m_pending;
    std::vector<Confirmation> m_confirmations;
    std::map<std::string, Sending> m_sending;  // by document key, until confirmed
    // The last save the service confirmed, by document key (the account's notes only): a draft
    // whose base the editor read before that confirmation but recorded after it grew from it.
    std::map<std::string, Sending> m_confirmed;
    // Drafts whose flushed copy is still to be written, by their file's path: only the newest
    // of each waits.
    std::map<std::string, Unsynced> m_unsynced;
    bool m_syncing = false;
    bool m_stopSyncer = false;        // set once the writer has ended
    std::set<std::string> m_restamp;  // drafts on disk to write again with their save
    Clock::time_point m_firstPending{};
    Clock::time_point m_lastRecord{};
    bool m_writing = false;
    int m_flushes = 0;  // flushes waiting: the writer skips the pause
    bool m_stop = false;
    bool m_warned = false;
    bool m_forgetWritten = false;  // another account's folder: m_written is void
    // Writer thread only: the draft last written per draft file (its folder's path and the key).
    std::map<std::string, Draft> m_written;

    std::thread m_writer;
    std::thread m_syncer;
};

}  // namespace nivra
