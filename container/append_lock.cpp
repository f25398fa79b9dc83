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

LockedAppend::LockedAppend(const std::string& container_name) : file_(container_name, O_WRONLY | O_APPEND) {
    if (!file_.is_open()) return;
    lock_file(file_.fd(), LOCK_EX);
    struct stat st{};
    if (::fstat(file_.fd(), &st) == 0) length_before_ = st.st_size;
}

void LockedAppend::cut_back() {
    if (!file_.is_open() || length_before_ < 0) return;
    int rc;
    do rc = ::ftruncate(file_.fd(), length_before_);
    while (rc != 0 && errno == EINTR);
}

}  // namespace planox
