// One backup run, for the benchmark: nivra_backup_run <service base> <image host> <folder>.
// The session cookie comes in the environment variable NIVRA_BACKUP_COOKIE (never printed).
// Prints one JSON line: the summary counts and the run's wall time in seconds.

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "backup/backup_runner.h"
#include "files/safe_names.h"
#include "service_client/service_client.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <service base> <image host> <folder>\n", argv[0]);
        return 2;
    }
    const char* cookie = std::getenv("NIVRA_BACKUP_COOKIE");
    nivra::ServiceClient service(nivra::ServiceAddresses{argv[1], ""});
    service.setCookie(cookie != nullptr ? cookie : "");
    nivra::backup::SteadyClock clock;
    nivra::backup::BackupRunner runner(
        service, clock, nivra::backup::BackupOptions{nivra::utf8Path(argv[3]), argv[2], {}, {}});
    const auto start = std::chrono::steady_clock::now();
    const nivra::backup::BackupSummary summary = runner.run({});
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    std::printf(
        "{\"copied\":%d,\"unchanged\":%d,\"images\":%d,\"failures\":%zu,\"seconds\":%.3f}\n",
        summary.copied, summary.unchanged, summary.images, summary.failures.size(),
        seconds.count());
    for (const auto& failure : summary.failures) {
        std::fprintf(stderr, "failure: %s\n", failure.what.c_str());
    }
    return summary.failures.empty() && summary.stoppedBy.empty() ? 0 : 1;
}
