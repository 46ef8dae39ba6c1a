#pragma once

// Marks of the program's start, for finding where its start-up time goes. Off unless the
// environment has NIVRA_TRACE_STARTUP=1; then each mark writes one line to stderr:
//
//     startup <name> <ms since the process started> mono=<CLOCK_MONOTONIC in ms>
//
// The first figure comes from the kernel's start time of the process (10 ms steps); the
// second lets a script that started the process subtract its own clock reading exactly.
// Names are fixed words of the program's own; never a cookie, address or writer's text.
// Header-only, so the engine library (loaded at run time) writes marks too.

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace nivra::diag {

inline bool startupTraceEnabled() {
    static const bool enabled = [] {
        const char* value = std::getenv("NIVRA_TRACE_STARTUP");
        return value != nullptr && std::strcmp(value, "1") == 0;
    }();
    return enabled;
}

namespace startup_detail {

inline double clockMs(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The process's start on CLOCK_BOOTTIME in ms (field 22 of /proc/self/stat, in clock ticks);
// negative when it cannot be read.
inline double processStartMs() {
    static const double start = [] {
        std::FILE* file = std::fopen("/proc/self/stat", "r");
        if (file == nullptr) {
            return -1.0;
        }
        char buffer[1024] = {};
        const size_t read = std::fread(buffer, 1, sizeof buffer - 1, file);
        std::fclose(file);
        buffer[read] = '\0';
        // The command name may hold spaces and parentheses: count fields after the last ')'.
        const char* field = std::strrchr(buffer, ')');
        for (int n = 2; field != nullptr && n < 22; ++n) {
            field = std::strchr(field + 1, ' ');
        }
        if (field == nullptr) {
            return -1.0;
        }
        const double ticks = std::strtod(field + 1, nullptr);
        const long perSecond = sysconf(_SC_CLK_TCK);
        return perSecond > 0 ? ticks * 1000.0 / static_cast<double>(perSecond) : -1.0;
    }();
    return start;
}

}  // namespace startup_detail

inline void startupMark(const char* name) {
    if (!startupTraceEnabled()) {
        return;
    }
    const double start = startup_detail::processStartMs();
    const double since = start < 0 ? -1.0 : startup_detail::clockMs(CLOCK_BOOTTIME) - start;
    std::fprintf(stderr, "startup %s %.0f mono=%.3f\n", name, since,
                 startup_detail::clockMs(CLOCK_MONOTONIC));
    std::fflush(stderr);
}

}  // namespace nivra::diag
