#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace nivra::test {

// A child process started for a test: its standard output is a pipe the test reads line by
// line, its standard input a pipe the test holds open (a child may watch it to end itself when
// the test process dies), its standard error is shared with the test. The destructor ends the
// child (SIGTERM, then SIGKILL after a grace period) and reaps it. Move-only.
class ChildProcess {
public:
    struct Options {
        std::vector<std::string> argv;                   // argv[0] is looked up on PATH
        std::map<std::string, std::string> environment;  // added to (or replacing in) ours
    };

    // Starts the child; std::nullopt when it could not be started.
    static std::optional<ChildProcess> start(const Options& options);

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    // The next line of the child's standard output without its line end; std::nullopt when the
    // child closed its output or nothing complete arrived within the timeout.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout);

    bool isRunning();
    // Ends the child and waits for it; returns its exit status as waitpid gives it, -1 when it
    // was not running any more or had been reaped before.
    int stop(std::chrono::milliseconds grace = std::chrono::seconds(5));
    pid_t pid() const { return m_pid; }

private:
    ChildProcess(pid_t pid, int outputFd, int inputFd)
        : m_pid(pid), m_outputFd(outputFd), m_inputFd(inputFd) {}
    void closeFds();

    pid_t m_pid = -1;
    int m_outputFd = -1;
    int m_inputFd = -1;
    std::string m_pending;
    bool m_reaped = false;
};

}  // namespace nivra::test
