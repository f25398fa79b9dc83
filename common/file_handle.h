// An open file descriptor that closes itself: every path out of a call that opened a file
// closes it.
#pragma once

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace planox {

class FileHandle {
public:
    FileHandle() = default;
    // Opens `name` (flags as for open(2), O_CLOEXEC added), retrying when a signal interrupts.
    FileHandle(const std::string& name, int flags, mode_t mode = 0) {
        do fd_ = ::open(name.c_str(), flags | O_CLOEXEC, mode);
        while (fd_ < 0 && errno == EINTR);
    }
    ~FileHandle() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    bool is_open() const { return fd_ >= 0; }
    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

}  // namespace planox
