#include "container/append_entry.h"

#include <algorithm>
#include <cerrno>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/block_io.h"
#include "container/append_intent.h"
#include "container/entry_cursor.h"

namespace planox {

namespace {

// Holds the exclusive lock for one append; closing nothing, the descriptor stays the job's.
class ExclusiveLock {
public:
    explicit ExclusiveLock(int fd) : fd_(fd) { lock_file(fd_, LOCK_EX); }
    ~ExclusiveLock() { lock_file(fd_, LOCK_UN); }
    ExclusiveLock(const ExclusiveLock&) = delete;
    ExclusiveLock& operator=(const ExclusiveLock&) = delete;

private:
    int fd_;
};

// The name refers to the file that was checked: not removed, renamed away, or replaced by another
// file or by a link where there was none.
bool name_still_refers(const ContainerFile& container) {
    struct stat named{};
    const char* name = container.open_name.c_str();
    int rc = container.name_is_link ? ::stat(name, &named) : ::lstat(name, &named);
    return rc == 0 && named.st_dev == container.device && named.st_ino == container.inode;
}

bool write_all(int fd, const uint8_t* bytes, size_t count) {
    ssize_t put;
    do put = ::write(fd, bytes, count);
    while (put < 0 && errno == EINTR);
    return put >= 0 && static_cast<size_t>(put) == count;
}

bool truncate_to(int fd, uint64_t length) {
    int rc;
    do rc = ::ftruncate(fd, static_cast<off_t>(length));
    while (rc != 0 && errno == EINTR);
    return rc == 0;
}

// This run appended to this very file before. The memo holds that file open, so its inode number
// cannot have passed to another file meanwhile.
bool memo_knows(const ContainerFile& container) {
    const AppendMemo* memo = container.memo;
    return memo && memo->last_file.is_open() && memo->device == container.device && memo->inode == container.inode;
}

// Where the walk may start: after this run's own last append when the file has not shrunk below
// that point since; else from the header.
uint64_t known_whole_end(const ContainerFile& container, uint64_t size) {
    if (memo_knows(container) && container.memo->whole_end >= HEADER_BYTES && container.memo->whole_end <= size)
        return container.memo->whole_end;
    return HEADER_BYTES;
}

// Where the next entry goes, under the lock: the end of the whole entries, when everything behind
// them is an append that a run which died left unfinished (its record says so). Any other fault
// is damage, and nothing is written after it: an entry behind it would be out of every reader's
// reach, and cutting it off could take whole entries with it.
struct TailCheck {
    AppendStatus status = AppendStatus::ok;
    uint64_t whole_end = 0;  // or where the damage begins
};

TailCheck check_tail(const ContainerFile& container, uint64_t length) {
    if (length < HEADER_BYTES) return {AppendStatus::damaged, length};
    const uint64_t from = known_whole_end(container, length);
    if (from == length) return {AppendStatus::ok, length};
    const WholeEnd whole = find_whole_end(container.file.fd(), from, length);
    if (whole.status == WalkStatus::unreadable) return {AppendStatus::write_error, whole.end};
    if (whole.status == WalkStatus::ok) return {AppendStatus::ok, length};
    if (unfinished_append(container.file.fd(), container.inode, whole.end, length))
        return {AppendStatus::ok, whole.end};
    return {AppendStatus::damaged, whole.end};
}

AppendRecord record_of(const ContainerFile& container, uint64_t offset, const EntryBytes& entry) {
    AppendRecord record;
    record.inode = container.inode;
    record.offset = offset;
    record.length = static_cast<uint32_t>(entry.fixed_size + entry.data.size());
    record.first_count = std::min(entry.fixed_size, record.first.size());
    std::copy_n(entry.fixed.begin(), record.first_count, record.first.begin());
    return record;
}

void remember(ContainerFile& container, uint64_t whole_end) {
    AppendMemo* memo = container.memo;
    if (memo == nullptr) return;
    if (!memo_knows(container)) memo->last_file = FileHandle(::fcntl(container.file.fd(), F_DUPFD_CLOEXEC, 0));
    memo->device = container.device;
    memo->inode = container.inode;
    memo->whole_end = whole_end;
}

}  // namespace

const char* append_status_text(AppendStatus status) {
    switch (status) {
        case AppendStatus::ok: return "ok";
        case AppendStatus::cannot_open: return "the name no longer refers to the checked container, or it is read-only";
        case AppendStatus::write_error: return "a write fell short";
        case AppendStatus::damaged: return "the container is damaged before its end";
    }
    return "unknown status";
}

WholeEnd find_whole_end(int fd, uint64_t from, uint64_t size) {
    EntryCursor cursor(fd, from, size, false);
    ContainerEntry entry;
    while (cursor.next(entry)) {
    }
    return {cursor.status(), cursor.offset()};
}

AppendOutcome append_entry(ContainerFile& container, const EntryBytes& entry) {
    AppendOutcome outcome;
    if (!container.file.is_open() || !container.writable) {
        outcome.status = AppendStatus::cannot_open;
        return outcome;
    }
    const int fd = container.file.fd();
    ExclusiveLock lock(fd);
    struct stat info{};
    if (!name_still_refers(container) || ::fstat(fd, &info) != 0) {
        outcome.status = AppendStatus::cannot_open;
        return outcome;
    }
    uint64_t length = static_cast<uint64_t>(info.st_size);
    const bool first_on_this_file = !memo_knows(container);
    TailCheck tail = check_tail(container, length);
    if (tail.status != AppendStatus::ok) {
        outcome.status = tail.status;
        outcome.damage_at = tail.whole_end;
        return outcome;
    }
    if (tail.whole_end < length) {
        if (!truncate_to(fd, tail.whole_end)) {
            outcome.status = AppendStatus::write_error;
            return outcome;
        }
        outcome.cut_at = tail.whole_end;
        outcome.cut_bytes = length - tail.whole_end;
        length = tail.whole_end;
    }
    // Under the lock every record on the file is of an append that finished, or of the dead run
    // whose tail was just cut: none has anything left to tell.
    if (first_on_this_file || outcome.cut_bytes > 0) remove_append_records(fd);
    write_append_record(fd, record_of(container, length, entry));

    bool written = write_all(fd, entry.fixed.data(), entry.fixed_size);
    if (written && !entry.data.empty()) {
        const auto size = static_cast<uint32_t>(entry.data.size());
        written = write_block(fd, entry.data.data(), size) >= static_cast<int64_t>(size);
    }
    if (!written) {
        truncate_to(fd, length);  // best effort: the write error is reported either way
        outcome.status = AppendStatus::write_error;
        remember(container, length);
        return outcome;
    }
    remember(container, length + entry.fixed_size + entry.data.size());
    return outcome;
}

void sync_container_run(AppendMemo& memo) {
    if (!memo.last_file.is_open()) return;
    drop_append_record(memo.last_file.fd());
    ::fdatasync(memo.last_file.fd());
    memo.last_file = FileHandle();
}

}  // namespace planox
