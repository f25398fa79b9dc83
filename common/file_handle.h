// An open file descriptor that closes itself: every path out of a call that opened a file
// closes it.
#pragma once

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <utility>

namespace planox {

class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(int fd) : fd_(fd) {}
    // Opens `name` (flags as for open(2), O_CLOEXEC added), retrying when a signal interrupts.
    FileHandle(const std::string& name, int flags, mode_t mode = 0) {
        do fd_ = ::open(name.c_str(), flags | O_CLOEXEC, mode);
        while (fd_ < 0 && errno == EINTR);
    }
    ~FileHandle() { close(); }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    FileHandle(FileHandle&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileHandle& operator=(FileHandle&& other) noexcept {
        if (this != &other) {
            close();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }

    bool is_open() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    // Hands the descriptor over (to a stdio stream, say); the handle no longer closes it.
    int release() { return std::exchange(fd_, -1); }

private:
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    int fd_ = -1;
};

}  // namespace planox
