/*
 * Runs a helper program with its standard input and output on pipes, hands its output to the test
 * line by line, and ends it on request or at destruction. start() makes both pipes and spawns the
 * child, then keeps only this process's ends in the object. readLine() collects raw bytes in
 * m_pending and cuts lines from them. isRunning() and stop() share m_reaped: once waitpid has
 * collected the child, neither touches its pid again, because the system may give that number to
 * another process.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "support/wait_until.h"

extern char** environ;

namespace nivra::test {

namespace {

// An inherited entry whose name is in `extra` is dropped before the new ones are appended, so an
// overridden name does not occur twice: PATH=/usr/bin with an extra PATH of /tmp leaves only
// PATH=/tmp, at the end. An entry without '=' is passed on as it is.
std::vector<std::string> mergedEnvironment(const std::map<std::string, std::string>& extra) {
    std::vector<std::string> result;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        std::string text = *entry;
        const auto equals = text.find('=');
        if (equals != std::string::npos && extra.count(text.substr(0, equals)) != 0) {
            continue;
        }
        result.push_back(std::move(text));
    }
    for (const auto& [name, value] : extra) {
        result.push_back(name + "=" + value);
    }
    return result;
}

// The result borrows the strings' own buffers, so `texts` must outlive it and stay unchanged until
// the spawn is done. The closing null pointer is how the spawn call finds the end of the list.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (auto& text : texts) {
        result.push_back(text.data());
    }
    result.push_back(nullptr);
    return result;
}

}  // namespace

std::optional<ChildProcess> ChildProcess::start(const Options& options) {
    if (options.argv.empty()) {
        return std::nullopt;
    }
    int output[2];
    int input[2];
    // Close-on-exec keeps the original descriptors out of the new program; the dup2 copies below
    // do not carry the flag and survive. Without it the child would hold the write end of its own
    // standard input and never see it end.
    if (pipe2(output, O_CLOEXEC) != 0) {
        return std::nullopt;
    }
    if (pipe2(input, O_CLOEXEC) != 0) {
        close(output[0]);
        close(output[1]);
        return std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);

    std::vector<std::string> argv = options.argv;
    std::vector<std::string> env = mergedEnvironment(options.environment);
    auto argvPointers = pointers(argv);
    auto envPointers = pointers(env);
    pid_t pid = -1;
    const int error = posix_spawnp(&pid, argvPointers[0], &actions, nullptr, argvPointers.data(),
                                   envPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    // The child has its own copies by now. While this process kept output[1] open, a read from
    // output[0] could not report end of file after the child's exit.
    close(output[1]);
    close(input[0]);
    if (error != 0) {
        close(output[0]);
        close(input[1]);
        return std::nullopt;
    }
    return ChildProcess(pid, output[0], input[1]);
}

// The source is left with no pid, no descriptors and m_reaped set, so its destructor signals
// nobody and closes nothing.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1)),
      m_outputFd(std::exchange(other.m_outputFd, -1)),
      m_inputFd(std::exchange(other.m_inputFd, -1)),
      m_pending(std::move(other.m_pending)),
      m_reaped(std::exchange(other.m_reaped, true)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        // The child held so far is ended and its pipes closed before its pid and descriptors are
        // overwritten; otherwise nothing could reap or close them later.
        stop();
        closeFds();
        m_pid = std::exchange(other.m_pid, -1);
        m_outputFd = std::exchange(other.m_outputFd, -1);
        m_inputFd = std::exchange(other.m_inputFd, -1);
        m_pending = std::move(other.m_pending);
        m_reaped = std::exchange(other.m_reaped, true);
    }
    return *this;
}

ChildProcess::~ChildProcess() {
    stop();
    closeFds();
}

void ChildProcess::closeFds() {
    if (m_outputFd >= 0) {
        close(m_outputFd);
        m_outputFd = -1;
    }
    if (m_inputFd >= 0) {
        close(m_inputFd);
        m_inputFd = -1;
    }
}

// The deadline is fixed once, so a child that trickles out partial text cannot stretch the wait.
// Bytes after the line stay for the next call: "one\r\ntw" gives "one" and keeps "tw" in
// m_pending. Lines already buffered are returned even with a zero timeout or after the output has
// closed.
std::optional<std::string> ChildProcess::readLine(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto newline = m_pending.find('\n');
        if (newline != std::string::npos) {
            std::string line = m_pending.substr(0, newline);
            m_pending.erase(0, newline + 1);
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            return line;
        }
        if (m_outputFd < 0) {
            return std::nullopt;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return std::nullopt;
        }
        pollfd entry{m_outputFd, POLLIN, 0};
        const int ready = poll(&entry, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return std::nullopt;
        }
        char buffer[4096];
        const ssize_t got = read(m_outputFd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            // End of file and read errors both end the reading. The next turn finds no newline and
            // no descriptor and returns nullopt; a last text without a line end stays in m_pending
            // and is not reported.
            close(m_outputFd);
            m_outputFd = -1;
            continue;
        }
        m_pending.append(buffer, static_cast<std::size_t>(got));
    }
}

bool ChildProcess::isRunning() {
    if (m_pid <= 0 || m_reaped) {
        return false;
    }
    int status = 0;
    // Zero means the child still runs. When this call collects the child its status is dropped, so
    // a later stop() returns -1.
    const pid_t result = waitpid(m_pid, &status, WNOHANG);
    if (result == m_pid) {
        m_reaped = true;
        return false;
    }
    return result == 0;
}

int ChildProcess::stop(std::chrono::milliseconds grace) {
    if (m_pid <= 0 || m_reaped) {
        return -1;
    }
    int status = -1;
    // ECHILD means there is no such child left to wait for, which counts as ended; `status` then
    // keeps its -1.
    auto reaped = [&] {
        const pid_t result = waitpid(m_pid, &status, WNOHANG);
        return result == m_pid || (result < 0 && errno == ECHILD);
    };
    kill(m_pid, SIGTERM);
    if (!waitUntil(reaped, grace)) {
        kill(m_pid, SIGKILL);
        // SIGKILL cannot be caught or ignored, so this wait needs no time limit.
        waitpid(m_pid, &status, 0);
    }
    m_reaped = true;
    return status;
}

}  // namespace nivra::test
