#include "common/input_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

#include "common/name_case.h"
#include "common/stop_signals.h"

namespace planox {

FileHandle open_input(const std::string& name, InputKind kind) {
    const int flags = (kind == InputKind::regular_to_update ? O_RDWR : O_RDONLY) | O_NONBLOCK;
    // The name as formed is opened first; only one that does not exist is looked up by its case.
    std::string opened = name;
    FileHandle file(opened, flags);
    if (!file.is_open() && errno == ENOENT) {
        opened = name_to_open(name);
        if (opened != name) file = FileHandle(opened, flags);
        else errno = ENOENT;
    }
    if (!file.is_open()) {
        // A socket cannot be opened at all (ENXIO); it is refused as what it is, no regular file.
        struct stat info{};
        if (errno == ENXIO && ::stat(opened.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) errno = EINVAL;
        return file;
    }
    struct stat info{};
    if (::fstat(file.fd(), &info) != 0) return FileHandle();
    const bool pipe = S_ISFIFO(info.st_mode);
    if (!S_ISREG(info.st_mode) && !(pipe && kind == InputKind::regular_or_pipe)) {
        errno = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        return FileHandle();
    }
    // O_NONBLOCK means nothing to a regular file. A named pipe opened without blocking has no
    // writer yet, perhaps; reading it would end at once. Waiting for its first bytes, or for a
    // writer that came and went, is what a blocking open and read would have done. An anonymous
    // pipe whose writer is gone reports that at once.
    if (pipe) {
        if (!wait_for_input(file.fd())) {
            errno = EINTR;
            return FileHandle();
        }
        ::fcntl(file.fd(), F_SETFL, ::fcntl(file.fd(), F_GETFL) & ~O_NONBLOCK);
    }
    return file;
}

std::string input_error_text(int error) {
    return error == EISDIR || error == EINVAL ? "not a regular file" : std::strerror(error);
}

}  // namespace planox
