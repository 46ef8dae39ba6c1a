#pragma once

// One backup run: every notebook and note of the signed-in account, and the images the notes
// link on the image host, copied into a folder that the last run may already hold. A chosen
// folder that holds other things gets the backup in a subfolder (backup_root.h).
//
// Layout of the folder:   index.json                the notebooks and their folders
//                         <notebook>/index.json     its notes, counters, files and images
//                         <notebook>/<title>.md     a note's text exactly as the service holds it
//                         <notebook>/images/...     the images its notes link
//                         <notebook>/deleted/...    notes the service no longer lists
//                         deleted/<notebook>/       notebooks the service no longer lists
//
// Only notes whose counter changed are read again; the index of a notebook is written after each
// note, so an interrupted run resumes where it stopped. The run replaces, moves or removes only
// what an index records: any other name in the folder is the writer's and is never given to an
// item. Requests go through PoliteRequests; the service gets the session cookie, the image host
// never does.

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "backup/polite_requests.h"

namespace nivra {
class ServiceClient;
}

namespace nivra::backup {

// Texts are UTF-8.
struct BackupProgress {
    std::string notebook;
    std::string note;
    int done = 0;   // notes finished (copied, unchanged or failed)
    int total = 0;  // notes listed; grows while the notebooks are listed
    // The subfolder of the chosen folder the backup goes into, because the chosen folder holds
    // things of the writer's; "" when it goes into the chosen folder itself.
    std::string subfolder;
};

struct BackupFailure {
    std::string what;   // which notebook, note or image, and what went wrong
    std::string retry;  // what the writer can do about it
};

struct BackupSummary {
    int copied = 0;     // notes written in this run
    int unchanged = 0;  // notes whose copy was already current
    int images = 0;     // images downloaded in this run
    std::vector<BackupFailure> failures;
    bool cancelled = false;
    std::string stoppedBy;         // why the run stopped early (a full disk); "" otherwise
    std::filesystem::path folder;  // where the backup is: the chosen folder or its subfolder
    std::string subfolder;         // as in BackupProgress
};

// Writes one file whole (see writeFileAtomically); a seam so tests can fill the disk.
using FileWriter = std::function<std::error_code(const std::filesystem::path&, std::string_view)>;

struct BackupOptions {
    std::filesystem::path folder;  // the chosen folder; created when missing
    std::string imageHost;         // scheme and host, no trailing slash
    Politeness politeness;
    FileWriter writeFile;  // empty: writeFileAtomically
};

class BackupRunner {
public:
    BackupRunner(ServiceClient& service, Clock& clock, BackupOptions options);

    // Runs on the calling thread (and helper threads of its own) until done or cancelled.
    // `progress` is called from those threads, never with a lock held.
    BackupSummary run(const std::function<void(const BackupProgress&)>& progress);

    // From any thread: running requests finish, nothing new starts, waits end at once.
    void cancel() { m_cancelled = true; }

private:
    struct NotebookJob;

    Reply getImage(const std::string& url);
    bool writeFile(const std::filesystem::path& target, std::string_view bytes,
                   const std::string& what);
    void fail(std::string what, std::string retry);
    void backUpNotebook(NotebookJob& job);
    void reportProgress(const std::string& notebook, const std::string& note, bool finished);

    ServiceClient& m_service;
    BackupOptions m_options;
    std::atomic<bool> m_cancelled{false};
    PoliteRequests m_requests;
    std::function<void(const BackupProgress&)> m_progress;
    std::string m_subfolder;  // set before any helper thread starts

    std::mutex m_mutex;  // guards the fields below
    BackupSummary m_summary;
    int m_done = 0;
    int m_total = 0;
};

}  // namespace nivra::backup
