// One append to an existing container, serialised with every other process appending to it.
#pragma once

#include <string>
#include <sys/types.h>

#include "common/file_handle.h"

namespace planox {

// Opens the container for appending (never creating it) and holds an exclusive advisory lock on
// it until destroyed; closing the file releases the lock. The length is learnt under the lock, so
// a failed write can cut back exactly the bytes of its own entry while no other process appends.
class LockedAppend {
public:
    explicit LockedAppend(const std::string& container_name);

    bool is_open() const { return file_.is_open(); }
    int fd() const { return file_.fd(); }

    // Takes away whatever this append has written. Best effort: when it fails the caller still
    // reports the write error it is handling.
    void cut_back();

private:
    FileHandle file_;
    off_t length_before_ = -1;
};

// Waits for an advisory lock (LOCK_SH or LOCK_EX) on an open file. A file system without locks
// is used unlocked: a single process is still served correctly.
void lock_file(int fd, int operation);

}  // namespace planox
