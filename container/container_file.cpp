#include "container/container_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/block_io.h"
#include "common/byte_io.h"
#include "common/name_case.h"

namespace planox {

namespace {

inline constexpr mode_t NEW_FILE_MODE = 0666;  // before the umask: an ordinary file
inline constexpr char SCRATCH_PREFIX[] = ".zr7-new.";
inline constexpr int SCRATCH_ATTEMPTS = 100;
inline constexpr size_t SCRATCH_RANDOM_BYTES = 8;
inline constexpr char CURRENT_DIRECTORY[] = ".";

using Header = std::array<uint8_t, HEADER_BYTES>;

//   0 "ZR7"   3 five zero bytes   8 author, zero-padded to 32 bytes (the last always zero)
Header build_header(const std::string& author) {
    Header header{};
    std::memcpy(header.data(), ZR7_MAGIC, ZR7_MAGIC_BYTES);
    std::memcpy(header.data() + AUTHOR_OFFSET, author.data(), std::min(author.size(), AUTHOR_MAX_BYTES));
    return header;
}

// The directory part of a name, up to and including its last "/" (empty for a bare name).
std::string directory_of(const std::string& name) {
    size_t slash = name.rfind('/');
    return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

int open_retrying(const char* name, int flags, mode_t mode = 0) {
    int fd;
    do fd = ::open(name, flags | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

bool write_header(int fd, const Header& header) {
    return write_block(fd, header.data(), static_cast<uint32_t>(header.size())) == static_cast<int64_t>(header.size());
}

// Takes the open file as the job's container: its identity, appends at its end, blocking I/O.
void adopt(ContainerFile& container, FileHandle file, bool writable, bool name_is_link) {
    struct stat info{};
    ::fstat(file.fd(), &info);
    int flags = ::fcntl(file.fd(), F_GETFL);
    ::fcntl(file.fd(), F_SETFL, (flags & ~O_NONBLOCK) | (writable ? O_APPEND : 0));
    container.file = std::move(file);
    container.writable = writable;
    container.name_is_link = name_is_link;
    container.device = info.st_dev;
    container.inode = info.st_ino;
}

// ---- an existing file ----

enum class Found { container, absent, refused };

// An existing file is a container when it is a regular file beginning with "ZR7"; nothing else of
// it is looked at. The shared lock waits for a header still being written in place. Never blocks
// in open (a pipe or device under the name), never follows a link that the name was not.
Found open_existing(ContainerFile& container, const std::string& name, ContainerStatus& refusal) {
    refusal = ContainerStatus::cannot_open;
    struct stat link_info{};
    if (::lstat(name.c_str(), &link_info) != 0) return errno == ENOENT ? Found::absent : Found::refused;
    const bool is_link = S_ISLNK(link_info.st_mode);
    const int nofollow = is_link ? 0 : O_NOFOLLOW;
    bool writable = true;
    int fd = open_retrying(name.c_str(), O_RDWR | O_NONBLOCK | nofollow);
    if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
        // Checked all the same, so that its append fails as "cannot open" where the job writes.
        writable = false;
        fd = open_retrying(name.c_str(), O_RDONLY | O_NONBLOCK | nofollow);
    }
    if (fd < 0) return errno == ENOENT && !is_link ? Found::absent : Found::refused;  // a dangling link is kept
    FileHandle file(fd);
    struct stat info{};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return Found::refused;

    lock_file(fd, LOCK_SH);
    std::array<uint8_t, ZR7_MAGIC_BYTES> magic{};
    ssize_t got;
    do got = ::pread(fd, magic.data(), magic.size(), 0);
    while (got < 0 && errno == EINTR);
    lock_file(fd, LOCK_UN);
    if (got < 0) return Found::refused;
    if (static_cast<size_t>(got) < magic.size() || std::memcmp(magic.data(), ZR7_MAGIC, ZR7_MAGIC_BYTES) != 0) {
        refusal = ContainerStatus::not_zr7;
        return Found::refused;
    }
    adopt(container, std::move(file), writable, is_link);
    container.open_name = name;
    return Found::container;
}

// The name refers to the container this run appended to last, exactly as that append left it (the
// same file, length and change time; a write, a chmod or a rename in its place moves one of them):
// it was checked then, nothing has touched it since, and its descriptor serves again without the
// open and the look at its signature. A name that is a link goes the whole way.
bool reopen_as_left(ContainerFile& container, const std::string& name) {
    const AppendMemo* memo = container.memo;
    if (memo == nullptr || !memo->last_file.is_open()) return false;
    struct stat named{};
    if (::lstat(name.c_str(), &named) != 0 || !S_ISREG(named.st_mode) || !container_as_left(*memo, named))
        return false;
    FileHandle again(::fcntl(memo->last_file.fd(), F_DUPFD_CLOEXEC, 0));
    if (!again.is_open()) return false;
    container.file = std::move(again);
    container.writable = true;
    container.name_is_link = false;
    container.device = named.st_dev;
    container.inode = named.st_ino;
    container.open_name = name;
    return true;
}

// ---- a new file ----

// A new empty file in the container's directory, in which the header is built before any name is
// given to it: unnamed (O_TMPFILE) where the file system can, so a run killed meanwhile leaves
// nothing; else under a hidden name nobody can guess, removed once linked.
int create_unnamed(const std::string& directory, std::string& scratch_name) {
    scratch_name.clear();
    const std::string where = directory.empty() ? CURRENT_DIRECTORY : directory;
    int fd = open_retrying(where.c_str(), O_TMPFILE | O_RDWR, NEW_FILE_MODE);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
    for (int attempt = 0; attempt < SCRATCH_ATTEMPTS; ++attempt) {
        std::array<uint8_t, SCRATCH_RANDOM_BYTES> random{};
        if (::getentropy(random.data(), random.size()) != 0) return -1;
        std::string name = directory + SCRATCH_PREFIX;
        for (uint8_t b : random) {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02x", b);
            name += hex;
        }
        fd = open_retrying(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, NEW_FILE_MODE);
        if (fd >= 0) scratch_name = name;
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// Gives the finished file its name. link() never replaces a name, so of several processes
// creating the same container at once exactly one succeeds. 0 or the error.
int link_into_place(int fd, const std::string& scratch_name, const std::string& name) {
    if (!scratch_name.empty()) return ::link(scratch_name.c_str(), name.c_str()) == 0 ? 0 : errno;
    if (::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
    if (errno == EEXIST) return errno;
    // Without the privilege AT_EMPTY_PATH needs, the descriptor's own link in /proc serves.
    char proc_path[64];
    std::snprintf(proc_path, sizeof proc_path, "/proc/self/fd/%d", fd);
    return ::linkat(AT_FDCWD, proc_path, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

// A power loss must not take away the name of a container that later runs report entries in.
void sync_directory(const std::string& directory) {
    int fd = open_retrying(directory.empty() ? CURRENT_DIRECTORY : directory.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// EMLINK for a file of one link: a file system that keeps no links at all (the web page's
// in-memory one).
bool is_no_link_support(int error) {
    return error == EPERM || error == ENOSYS || error == EOPNOTSUPP || error == EMLINK;
}

// No hard links here (some removable-media file systems): create the name itself and write the
// header under an exclusive lock, which readers of the header wait for.
ContainerStatus create_in_place(ContainerFile& container, const std::string& name, const Header& header,
                                bool& existed) {
    int fd = open_retrying(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, NEW_FILE_MODE);
    if (fd < 0) {
        existed = errno == EEXIST;
        return existed ? ContainerStatus::ok : ContainerStatus::cannot_open;
    }
    FileHandle file(fd);
    lock_file(fd, LOCK_EX);
    if (!write_header(fd, header)) {
        ::unlink(name.c_str());
        return ContainerStatus::header_not_written;
    }
    ::fdatasync(fd);
    lock_file(fd, LOCK_UN);
    adopt(container, std::move(file), true, false);
    container.open_name = name;
    return ContainerStatus::created;
}

ContainerStatus create_container(ContainerFile& container, const std::string& name, const AuthorSource& author,
                                 bool& existed) {
    existed = false;
    const std::string directory = directory_of(name);
    std::string scratch;
    int fd = create_unnamed(directory, scratch);
    if (fd < 0) return ContainerStatus::cannot_open;  // before any prompt
    FileHandle file(fd);
    auto drop_scratch = [&] {
        if (!scratch.empty()) ::unlink(scratch.c_str());
    };

    std::optional<std::string> given = author ? author() : std::string();
    if (!given) {
        drop_scratch();
        return ContainerStatus::abandoned;
    }
    std::string typed = std::move(*given);
    if (typed.size() > AUTHOR_MAX_BYTES) typed.resize(AUTHOR_MAX_BYTES);  // byte 39 of the header stays zero
    const Header header = build_header(typed);
    // The header reaches the disk before the name does: a container never appears empty.
    if (!write_header(fd, header) || ::fdatasync(fd) != 0) {
        drop_scratch();
        return ContainerStatus::header_not_written;
    }
    int link_error = link_into_place(fd, scratch, name);
    drop_scratch();
    if (link_error == EEXIST) {
        existed = true;
        return ContainerStatus::ok;
    }
    ContainerStatus status = ContainerStatus::created;
    if (is_no_link_support(link_error)) {
        status = create_in_place(container, name, header, existed);
    } else if (link_error != 0) {
        return ContainerStatus::cannot_open;
    } else {
        adopt(container, std::move(file), true, false);
        container.open_name = name;
    }
    if (status == ContainerStatus::created) {
        sync_directory(directory);
        container.author = typed;
    }
    return status;
}

}  // namespace

void lock_file(int fd, int operation) {
    int rc;
    do rc = ::flock(fd, operation);
    while (rc != 0 && errno == EINTR);
}

bool container_as_left(const AppendMemo& memo, const struct stat& now) {
    return memo.left_known && now.st_dev == memo.device && now.st_ino == memo.inode &&
           static_cast<uint64_t>(now.st_size) == memo.left_size && now.st_ctim.tv_sec == memo.left_change.tv_sec &&
           now.st_ctim.tv_nsec == memo.left_change.tv_nsec;
}

const char* container_status_text(ContainerStatus status) {
    switch (status) {
        case ContainerStatus::ok: return "ok";
        case ContainerStatus::created: return "created";
        case ContainerStatus::cannot_open: return "cannot be opened or created";
        case ContainerStatus::not_zr7: return "not a ZR7 file";
        case ContainerStatus::header_not_written: return "header not written";
        case ContainerStatus::abandoned: return "abandoned";
    }
    return "unknown status";
}

ContainerStatus ensure_container(ContainerFile& container, const std::string& name, const AuthorSource& author) {
    container.name = name;
    if (reopen_as_left(container, name)) return ContainerStatus::ok;
    // An existing case variant (OUT.ZR7 for out.zr7) is the container; only without one is the
    // formed name created. With two variants and no exact name there is no telling which one was
    // meant, and a third container beside them would be the worst guess.
    const NameToOpen to_open = find_name_to_open(name);
    if (to_open.ambiguous) return ContainerStatus::cannot_open;
    ContainerStatus refusal = ContainerStatus::cannot_open;
    Found found = open_existing(container, to_open.name, refusal);
    if (found == Found::container) return ContainerStatus::ok;
    if (found == Found::refused) return refusal;
    bool existed = false;
    ContainerStatus created = create_container(container, name, author, existed);
    if (!existed) return created;
    // Another process created it meanwhile: check it like any file found under the name.
    found = open_existing(container, name_to_open(name), refusal);
    return found == Found::container ? ContainerStatus::ok : found == Found::refused ? refusal
                                                                                     : ContainerStatus::cannot_open;
}

}  // namespace planox
