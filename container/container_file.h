// The ZR7 container file: checking or creating it once per job, and the lock it is appended under.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include "common/file_handle.h"
#include "container/append_record.h"
#include "container/container_layout.h"

namespace planox {

// What a run knows of its container after its own last append: which file it was, where its
// whole entries ended, and how the file looked right after that write. While the file still looks
// so, nothing else has written to it, and the next append needs no walk; once it does not, the
// next append walks it again from the header.
struct AppendMemo {
    dev_t device = 0;
    ino_t inode = 0;
    uint64_t whole_end = 0;  // 0: nothing known
    bool left_known = false;  // left_size and left_change hold the file as the last write left it
    uint64_t left_size = 0;
    struct timespec left_change {};
    std::optional<AppendRecord> record;  // the record this run last put on the file
    FileHandle last_file;    // the container last appended to, for the one flush at the run's end
    uint64_t written_back_to = 0;  // where the disk was last set writing this run's appends up to
};

// True when the container, as `now` (a fresh stat of it) shows it, is as this run's own last
// append left it: the same file, the same length, the same change time. Anything that wrote to it
// or changed its attributes since, in place or not, moves its change time.
bool container_as_left(const AppendMemo& memo, const struct stat& now);

// A container as one job holds it: opened and checked once, every entry of the job written
// through this descriptor.
struct ContainerFile {
    std::string name;           // as formed and shown
    std::string open_name;      // as opened: the name, or its case variant that exists
    FileHandle file;            // read-write; read-only when the file may not be written
    bool writable = false;
    bool name_is_link = false;  // the checked name was a symbolic link (followed, as a user expects)
    dev_t device = 0;
    ino_t inode = 0;
    std::string author;         // of a container this job created
    AppendMemo* memo = nullptr;  // the run's memo, or none (every append then walks from the header)
};

enum class ContainerStatus {
    ok,                  // an existing file that begins with "ZR7"
    created,             // a new container, header whole, `author` set
    cannot_open,         // cannot be opened or created, or is no regular file
    not_zr7,             // an existing file that does not begin with "ZR7"; left untouched
    header_not_written,  // the new header could not be written; nothing of it is left
    abandoned,           // the author source gave none (the run is being stopped); nothing is made
};

const char* container_status_text(ContainerStatus status);

// Supplies the author of a new container; called at most once, after the new file could be made
// and before its header is written. Whatever it returns is cut to 31 bytes; nothing abandons the
// new container.
using AuthorSource = std::function<std::optional<std::string>()>;

// Opens `name` for the job: an existing regular file whose first three bytes are "ZR7", or a new
// container that appears under the name whole or not at all. On ok and created, `container` holds
// the open file. Never writes to the console.
ContainerStatus ensure_container(ContainerFile& container, const std::string& name, const AuthorSource& author);

// Waits for an advisory lock (LOCK_SH, LOCK_EX) or releases it (LOCK_UN). A file system without
// locks is used unlocked: a single process is still served correctly.
void lock_file(int fd, int operation);

}  // namespace planox
