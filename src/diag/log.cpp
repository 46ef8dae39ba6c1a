/*
 * Keeps one process-wide logger, configured on first use from the environment, that writes to
 * stderr and, where the state folder is usable, to a rotating file. A mutex guards the logger and
 * its path; two atomics mirror the flags so that debugEnabled needs no lock once configuration has
 * run. A line passes that check, fetches the logger under the lock, and is escaped and written
 * after the lock is released.
 */
#include "diag/log.h"

#include <spdlog/logger.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

#include "folders/program_folders.h"

namespace nivra::diag {
namespace {

constexpr std::size_t kMaxFileBytes = 1024 * 1024;
constexpr std::size_t kOldFilesKept = 3;

struct LogState {
    std::mutex mutex;
    std::shared_ptr<spdlog::logger> logger;  // null: the log is off
    std::string filePath;
    bool configured = false;
};

LogState& state() {
    static LogState instance;
    return instance;
}

std::atomic<bool> g_enabled{false};
std::atomic<bool> g_configured{false};

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    // An unset variable reads as empty, because a std::string must not be built from null.
    return value != nullptr ? value : "";
}

// The state folder, made if need be; empty when it cannot be used.
std::filesystem::path stateFolder() {
    std::filesystem::path folder = programFolder(ProgramFolder::State);
    return preparePrivateFolder(folder) == FolderProblem::None ? folder : std::filesystem::path();
}

// Assumes the state's mutex is held.
void configureLocked(LogState& s) {
    // Cleared first, so that turning the log off leaves neither the earlier logger nor its path
    // behind.
    s.logger.reset();
    s.filePath.clear();
    s.configured = true;
    g_configured = true;
    if (environment("NIVRA_LOG") != "debug") {
        g_enabled = false;
        return;
    }
    std::vector<spdlog::sink_ptr> sinks;
    sinks.push_back(std::make_shared<spdlog::sinks::stderr_sink_mt>());
    if (const std::filesystem::path folder = stateFolder(); !folder.empty()) {
        const std::filesystem::path file = folder / "nivra.log";
        spdlog::file_event_handlers handlers;
        // Every file the sink opens, the first and each after a rotation, is the writer's
        // alone.
        handlers.after_open = [](const spdlog::filename_t&, std::FILE* opened) {
            ::fchmod(::fileno(opened), 0600);
        };
        try {
            // The false means no rotation on opening: a restarted program appends to the existing
            // file.
            sinks.push_back(std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
                file.string(), kMaxFileBytes, kOldFilesKept, false, handlers));
            // Set after the sink is built, so a failed open leaves the path empty.
            s.filePath = file.string();
        } catch (const spdlog::spdlog_ex&) {
            // stderr alone still tells the story.
        }
    }
    auto logger = std::make_shared<spdlog::logger>("nivra", sinks.begin(), sinks.end());
    logger->set_level(spdlog::level::debug);
    logger->flush_on(spdlog::level::debug);
    logger->set_pattern("%Y-%m-%d %H:%M:%S.%e [%t] %v");
    s.logger = std::move(logger);
    g_enabled = true;
}

std::shared_ptr<spdlog::logger> currentLogger() {
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    if (!s.configured) {
        configureLocked(s);
    }
    return s.logger;
}

}  // namespace

bool debugEnabled() {
    if (!g_configured) {
        // Called for its side effect of setting both flags.
        currentLogger();
    }
    return g_enabled;
}

void debug(std::string_view line) {
    if (!debugEnabled()) {
        return;
    }
    // Another thread may have turned the log off since the check, hence the null test. The shared
    // pointer keeps this logger alive even if a reopen replaces it meanwhile.
    const std::shared_ptr<spdlog::logger> logger = currentLogger();
    if (!logger) {
        return;
    }
    std::string oneLine;
    oneLine.reserve(line.size());
    for (const char c : line) {
        if (c == '\n') {
            oneLine += "\\n";
        } else if (c == '\r') {
            oneLine += "\\r";
        } else {
            oneLine += c;
        }
    }
    // Passed as a plain message, not a format string, so braces in the line stay as they are.
    logger->log(spdlog::level::debug, spdlog::string_view_t(oneLine.data(), oneLine.size()));
}

void reopenFromEnvironment() {
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    configureLocked(s);
}

std::string logFilePath() {
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    // Configures under the lock already held; calling currentLogger here would lock the
    // non-recursive mutex twice.
    if (!s.configured) {
        configureLocked(s);
    }
    return s.filePath;
}

}  // namespace nivra::diag
