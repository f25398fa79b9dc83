#include "container/append_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace planox {

void lock_file(int fd, int operation) {
    int rc;
    do rc = ::flock(fd, operation);
    while (rc != 0 && errno == EINTR);
}

LockedAppend::LockedAppend(const std::string& container_name) {
    do fd_ = ::open(container_name.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) return;
    lock_file(fd_, LOCK_EX);
    struct stat st{};
    if (::fstat(fd_, &st) == 0) length_before_ = st.st_size;
}

LockedAppend::~LockedAppend() {
    if (fd_ >= 0) ::close(fd_);
}

void LockedAppend::cut_back() {
    if (fd_ < 0 || length_before_ < 0) return;
    int rc;
    do rc = ::ftruncate(fd_, length_before_);
    while (rc != 0 && errno == EINTR);
}

}  // namespace planox
