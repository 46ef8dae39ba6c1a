#include "service_client/image_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace nivra {
namespace {

ImageFileProblem problemOfKind(mode_t mode) {
    if (S_ISDIR(mode)) {
        return ImageFileProblem::Folder;
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return ImageFileProblem::Device;
    }
    if (S_ISFIFO(mode) || S_ISSOCK(mode)) {
        return ImageFileProblem::Pipe;
    }
    return S_ISREG(mode) ? ImageFileProblem::None : ImageFileProblem::Unreadable;
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() {
        if (m_fd >= 0) {
            close(m_fd);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

}  // namespace

ImageFileProblem readImageFile(const std::string& path, std::size_t maxBytes, std::string& bytes) {
    bytes.clear();
    // The kind is known before opening, so that no FIFO or device is opened at all.
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        return ImageFileProblem::Unreadable;
    }
    if (const ImageFileProblem kind = problemOfKind(info.st_mode); kind != ImageFileProblem::None) {
        return kind;
    }
    // O_NONBLOCK: the path may have been replaced by a FIFO since; opening it must not wait.
    const FileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (file.get() < 0 || fstat(file.get(), &info) != 0) {
        return ImageFileProblem::Unreadable;
    }
    if (const ImageFileProblem kind = problemOfKind(info.st_mode); kind != ImageFileProblem::None) {
        return kind;
    }
    if (static_cast<unsigned long long>(info.st_size) > maxBytes) {
        return ImageFileProblem::TooLarge;
    }
    std::string data;
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(file.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return ImageFileProblem::Unreadable;
        }
        if (got == 0) {
            break;
        }
        // A file that grows while it is read is held to the same cap.
        if (static_cast<std::size_t>(got) > maxBytes - data.size()) {
            return ImageFileProblem::TooLarge;
        }
        data.append(buffer, static_cast<std::size_t>(got));
    }
    bytes = std::move(data);
    return ImageFileProblem::None;
}

}  // namespace nivra
