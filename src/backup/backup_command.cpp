/*
 * Runs one backup from the click to its summary and words what the user reads about it. start()
 * asks for the folder on the UI thread, creates a runner and hands it to run() on a worker thread.
 * run() passes the runner's reports, thinned out, to the progress window, then posts the ending
 * back to the UI thread. m_runner, guarded by m_mutex, marks a run as under way: start() sets it,
 * the posted ending clears it, and cancel() and running() read it.
 */
#include "backup/backup_command.h"

#include <chrono>

#include "app/app_context.h"
#include "app/main_window_events.h"
#include "app/page_bridge.h"
#include "app/toolkit.h"
#include "backup/backup_runner.h"
#include "backup/backup_settings.h"
#include "backup/backup_texts.h"
#include "files/safe_names.h"
#include "service_client/addresses.h"
#include "text/conversions.h"

namespace nivra {

namespace backup_texts {

std::string intoSubfolder(const std::string& subfolder) {
    return "所选文件夹中已有其他文件，备份放在其中的“" + subfolder + "”文件夹里";
}

std::string progressLine(const backup::BackupProgress& progress) {
    std::string line =
        progress.subfolder.empty() ? std::string() : intoSubfolder(progress.subfolder) + "\n";
    line += "《" + progress.notebook + "》";
    if (progress.note.empty() && progress.done == 0) {
        // Still listing the notebooks' notes: only the count found so far is known.
        return line + " 正在读取文档列表\n已找到 " + std::to_string(progress.total) + " 篇";
    }
    if (!progress.note.empty()) {
        line += " " + progress.note;
    }
    // With total 10 and done 3 this reads 3 finished, 7 left; the remainder is held at 0 should
    // done pass total.
    line += "\n已完成 " + std::to_string(progress.done) + " 篇，剩余 " +
            std::to_string(std::max(progress.total - progress.done, 0)) + " 篇";
    return line;
}

std::string summary(const backup::BackupSummary& summary) {
    // A stop reason wins over a cancel, and a cancel over the plain ending, so the first line
    // tells why a run ended early.
    std::string text = !summary.stoppedBy.empty() ? summary.stoppedBy
                       : summary.cancelled        ? std::string(kCancelled)
                                                  : std::string(kDone);
    if (!summary.subfolder.empty()) {
        text += "\n" + intoSubfolder(summary.subfolder);
    }
    text += "\n已复制 " + std::to_string(summary.copied) + " 篇，未变 " +
            std::to_string(summary.unchanged) + " 篇，图片 " + std::to_string(summary.images) +
            " 张，失败 " + std::to_string(summary.failures.size()) + " 项";
    for (const backup::BackupFailure& failure : summary.failures) {
        text += "\n" + failure.what + " —— " + failure.retry;
    }
    return text;
}

}  // namespace backup_texts

namespace {
// Titles shown in the progress window change at most this often.
constexpr auto kProgressInterval = std::chrono::milliseconds(100);
}  // namespace

std::shared_ptr<BackupCommand> BackupCommand::create(AppContext& context,
                                                     std::unique_ptr<backup::Clock> clock,
                                                     backup::Politeness politeness) {
    return std::shared_ptr<BackupCommand>(new BackupCommand(context, std::move(clock), politeness));
}

BackupCommand::BackupCommand(AppContext& context, std::unique_ptr<backup::Clock> clock,
                             backup::Politeness politeness)
    : m_context(context), m_clock(std::move(clock)), m_politeness(politeness) {}

bool BackupCommand::running() const {
    std::lock_guard lock(m_mutex);
    return m_runner != nullptr;
}

// Leaves m_runner set, so running() stays true until the ending posted by run() clears it.
void BackupCommand::cancel() {
    std::lock_guard lock(m_mutex);
    if (m_runner) {
        m_runner->cancel();
    }
}

void BackupCommand::start() {
    Toolkit& toolkit = m_context.toolkit;
    if (running()) {
        toolkit.progressShow(utf8ToGbk(backup_texts::kCommand), {});
        return;
    }
    const std::string folder = toolkit.browseForFolder(utf8ToGbk(backup_texts::kChooseFolder),
                                                       utf8ToGbk(backup::rememberedFolder()));
    // An empty path ends the command before anything is remembered or started.
    if (folder.empty()) {
        return;
    }
    const std::string folderUtf8 = gbkToUtf8(folder);
    backup::rememberFolder(folderUtf8);

    auto runner = std::make_shared<backup::BackupRunner>(
        m_context.service, *m_clock,
        backup::BackupOptions{utf8Path(folderUtf8), imageHost(), m_politeness, {}});
    {
        // Set before the thread starts, so that a cancel() or a second start() from here on finds
        // the runner.
        std::lock_guard lock(m_mutex);
        m_runner = runner;
    }
    toolkit.progressShow(utf8ToGbk(backup_texts::kCommand),
                         [weak = std::weak_ptr<backup::BackupRunner>(runner)] {
                             // The window's callback holds the runner weakly: it does not keep it
                             // alive, and a call after the runner is gone does nothing.
                             if (auto running = weak.lock()) {
                                 running->cancel();
                             }
                         });
    showStatus(m_context, utf8ToGbk(backup_texts::kStarted));
    // The thread holds the command as well as the runner, because the runner was given the
    // command's clock by reference.
    toolkit.startThread([self = shared_from_this(), runner] { self->run(runner); });
}

void BackupCommand::run(std::shared_ptr<backup::BackupRunner> runner) {
    Toolkit& toolkit = m_context.toolkit;
    // The callback captures these locals by reference, which holds because runner->run() joins its
    // helper threads before it returns. The mutex is needed because those helpers report too.
    std::mutex throttleMutex;
    auto lastUpdate = std::chrono::steady_clock::time_point{};
    // No count is -1, so the first report gets through whatever the time.
    int lastDone = -1;
    bool lastListing = false;
    const backup::BackupSummary summary = runner->run([&](const backup::BackupProgress& progress) {
        {
            // Every change of the counts and the end of the listing get through; the titles
            // passing in between at most every kProgressInterval.
            std::lock_guard lock(throttleMutex);
            const auto now = std::chrono::steady_clock::now();
            const bool listing = progress.note.empty();
            // With 3 done, a new title 40 ms after the last one shown is dropped, but a report of
            // 4 done passes at once.
            if (progress.done == lastDone && listing == lastListing &&
                now - lastUpdate < kProgressInterval) {
                return;
            }
            lastUpdate = now;
            lastDone = progress.done;
            lastListing = listing;
        }
        toolkit.progressUpdate(utf8ToGbk(backup_texts::progressLine(progress)), progress.done,
                               progress.total);
    });
    // The end is told on the UI thread, where start() runs: a new run can begin only once this
    // one's window shows its summary.
    toolkit.postToUiThread([self = shared_from_this(), summary] {
        {
            std::lock_guard lock(self->m_mutex);
            self->m_runner.reset();
        }
        // When subfolder is empty, the folder remembered by start() stands.
        if (!summary.subfolder.empty()) {
            // The next run is offered the folder that holds the backup.
            backup::rememberFolder(pathUtf8(summary.folder));
        }
        self->m_context.toolkit.progressFinish(utf8ToGbk(backup_texts::summary(summary)));
        // The status line knows two endings: a run stopped by a full disk counts as cancelled
        // here, while the window's summary gives the reason.
        showStatus(self->m_context, utf8ToGbk(summary.cancelled || !summary.stoppedBy.empty()
                                                  ? backup_texts::kCancelled
                                                  : backup_texts::kDone));
    });
}

std::shared_ptr<BackupCommand> installBackupHandlers(AppContext& context,
                                                     MainWindowEvents& events) {
    auto command = BackupCommand::create(context, std::make_unique<backup::SteadyClock>());
    events.backupClicked = [command] { command->start(); };
    events.backupAllChosen = [command] { command->start(); };
    // Quitting stops a backup, so the program's end does not wait for it; the next run resumes.
    events.quitConfirmed = [command, previous = events.quitConfirmed] {
        // A handler set earlier is asked first; if it refuses the quit, the backup is not
        // cancelled.
        if (previous && !previous()) {
            return false;
        }
        command->cancel();
        return true;
    };
    return command;
}

}  // namespace nivra
