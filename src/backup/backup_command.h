#pragma once

// The command "备份全部文档" (page 1's button and the note list's menu): asks for a folder (the
// last one is offered), runs the backup on a worker thread with the progress window, and shows
// the summary there. One backup at a time; starting it again while it runs raises its window.

#include <memory>
#include <mutex>

#include "backup/polite_requests.h"

namespace nivra {

struct AppContext;
struct MainWindowEvents;

namespace backup {
class BackupRunner;
}

class BackupCommand : public std::enable_shared_from_this<BackupCommand> {
public:
    // `clock` serves the waits between requests; the command keeps it.
    static std::shared_ptr<BackupCommand> create(AppContext& context,
                                                 std::unique_ptr<backup::Clock> clock,
                                                 backup::Politeness politeness = {});

    // UI thread.
    void start();
    // Any thread.
    bool running() const;
    // Stops the run under way, if any (its window then shows that it was cancelled).
    void cancel();

private:
    BackupCommand(AppContext& context, std::unique_ptr<backup::Clock> clock,
                  backup::Politeness politeness);
    void run(std::shared_ptr<backup::BackupRunner> runner);

    AppContext& m_context;
    const std::unique_ptr<backup::Clock> m_clock;
    const backup::Politeness m_politeness;
    mutable std::mutex m_mutex;
    std::shared_ptr<backup::BackupRunner> m_runner;  // the run under way, if any
};

std::shared_ptr<BackupCommand> installBackupHandlers(AppContext& context, MainWindowEvents& events);

}  // namespace nivra
