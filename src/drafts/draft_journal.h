#pragma once

// The draft journal: keeps every change of the open note on disk until the service accepts it.
//
// record() is the UI thread's whole part: it hands the draft over under a short lock and
// returns. A writer thread of the journal's own writes it once the writer has paused for
// `quiet`, and at the latest `maxWait` after the first change not yet written, so a writer who
// never pauses still has a draft at most `maxWait` plus one write old. Only the newest draft
// of each note is written. A draft is removed once the service has accepted a save of exactly
// its text and title.
//
// Drafts live in one folder per account (see draft_folder.h), locked by the process using
// it: a second process on the same account journals nothing rather than overwrite the first
// one's drafts.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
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

    // `root` is the drafts folder (draftsRoot() in the program). `onWriteFailure` runs on the
    // writer thread the first time a draft cannot be written (a full disk, a folder gone).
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
    // Any thread: the service accepted a save of the note with this text and title.
    void confirmSaved(std::string noteId, std::string content, std::string title);
    // Waits until everything recorded or confirmed so far is on disk.
    void flush();

    // The account's draft files, as found after a flush (empty without an account).
    std::vector<DraftFolder::Found> drafts();
    bool setAside(std::string_view fileName, std::string_view reason);
    bool remove(std::string_view noteId);

private:
    struct Confirmation {
        std::string noteId;
        std::string content;
        std::string title;
    };
    using Clock = std::chrono::steady_clock;

    void run();
    std::shared_ptr<DraftFolder> folder();

    const std::string m_root;
    const Timing m_timing;
    std::function<void()> m_onWriteFailure;

    std::mutex m_mutex;  // guards the members below; never held while touching the disk
    std::condition_variable m_changed;
    std::shared_ptr<DraftFolder> m_folder;
    std::map<std::string, Draft> m_pending;
    std::vector<Confirmation> m_confirmations;
    Clock::time_point m_firstPending{};
    Clock::time_point m_lastRecord{};
    bool m_writing = false;
    int m_flushes = 0;  // flushes waiting: the writer skips the pause
    bool m_stop = false;
    bool m_warned = false;
    bool m_forgetWritten = false;  // another account's folder: m_written is void
    // Writer thread only: the text and title last written per note.
    std::map<std::string, std::pair<std::string, std::string>> m_written;

    std::thread m_writer;
};

}  // namespace nivra
