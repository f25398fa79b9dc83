#include "container/append_entry.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "common/block_io.h"
#include "container/append_intent.h"
#include "container/entry_cursor.h"

namespace planox {

namespace {

// The disk can be set writing a stretch of a file without waiting for it; the page's C library
// names that call but has no body for it, and its files are in memory anyway.
#if defined(SYNC_FILE_RANGE_WRITE) && !defined(__EMSCRIPTEN__)
#define PLANOX_EARLY_WRITEBACK 1
// The stretch of appended bytes after which their writing to the disk is started.
constexpr uint64_t WRITEBACK_STRETCH = 8u << 20;
// A stretch ends at a multiple of this below the whole entries' end: the page the next append
// goes on is not being written then, which that append would have to wait for.
constexpr uint64_t WRITEBACK_ALIGNMENT = 64u << 10;
#endif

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
// file or by a link where there was none. Then `named` is that file's own status, as an fstat of
// the descriptor would give it.
bool name_still_refers(const ContainerFile& container, struct stat& named) {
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

// Where the walk may start: after this run's own last append when the file is as that append
// left it; else from the header, as a fresh run walks it, so that damage made beside the run is
// found wherever it lies.
uint64_t known_whole_end(const ContainerFile& container, const struct stat& now) {
    if (memo_knows(container) && container_as_left(*container.memo, now)) return container.memo->whole_end;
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

TailCheck check_tail(const ContainerFile& container, const struct stat& now) {
    const auto length = static_cast<uint64_t>(now.st_size);
    if (length < HEADER_BYTES) return {AppendStatus::damaged, length};
    const uint64_t from = known_whole_end(container, now);
    if (from == length) return {AppendStatus::ok, length};
    const WholeEnd whole = find_whole_end(container.file.fd(), from, length);
    if (whole.status == WalkStatus::unreadable) return {AppendStatus::write_error, whole.end};
    if (whole.status == WalkStatus::ok) return {AppendStatus::ok, length};
    if (unfinished_append(container.file.fd(), container.inode, whole.end, length))
        return {AppendStatus::ok, whole.end};
    return {AppendStatus::damaged, whole.end};
}

AppendRecord record_of(const ContainerFile& container, uint64_t offset, const EntryBytes& entry) {
    return make_append_record(container.inode, offset, static_cast<uint32_t>(entry.fixed_size + entry.data.size()),
                              std::span<const uint8_t>(entry.fixed.data(), entry.fixed_size));
}

#ifdef PLANOX_EARLY_WRITEBACK
// Whether a stretch is being handed to the disk; one at a time.
std::atomic<bool> writeback_running{false};

// Hands a stretch of the file to the disk on a thread of its own, through a descriptor of its
// own: the call queues every page of the stretch, about a tenth of what an append takes, and the
// appends need not wait for it. Run inline when no thread can be started.
void write_back(int fd, uint64_t from, uint64_t length) {
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) return;
    auto work = [own, from, length] {
        ::sync_file_range(own, static_cast<off_t>(from), static_cast<off_t>(length), SYNC_FILE_RANGE_WRITE);
        ::close(own);
        writeback_running.store(false, std::memory_order_release);
    };
    writeback_running.store(true, std::memory_order_relaxed);
    try {
        std::thread(work).detach();
    } catch (const std::system_error&) {
        work();
    }
}
#endif

// Sets the disk writing what this run has appended since the stretch it last set writing, once
// that is a good stretch, and goes on without waiting: the one flush at the run's end then finds
// most of a long batch on the disk already instead of waiting for all of it. While a stretch is
// still being handed over, the next waits and grows. Nothing of the crash safety rests on this;
// it only starts early what that flush would do.
void start_writeback(AppendMemo& memo, uint64_t whole_end) {
#ifdef PLANOX_EARLY_WRITEBACK
    if (!memo.last_file.is_open() || whole_end < memo.written_back_to + WRITEBACK_STRETCH) return;
    if (writeback_running.load(std::memory_order_acquire)) return;
    const uint64_t to = whole_end / WRITEBACK_ALIGNMENT * WRITEBACK_ALIGNMENT;
    write_back(memo.last_file.fd(), memo.written_back_to, to - memo.written_back_to);
    memo.written_back_to = to;
#else
    (void)memo;
    (void)whole_end;
#endif
}

// The memo after an append to the container: `whole_end` is where its whole entries end now, and
// `after` the file as the append left it (none: not known, the next append walks it again).
void remember(ContainerFile& container, uint64_t whole_end, const struct stat* after,
              const std::optional<AppendRecord>& record) {
    AppendMemo* memo = container.memo;
    if (memo == nullptr) return;
    if (!memo_knows(container)) {
        memo->last_file = FileHandle(::fcntl(container.file.fd(), F_DUPFD_CLOEXEC, 0));
        memo->written_back_to = whole_end;
    }
    memo->device = container.device;
    memo->inode = container.inode;
    memo->whole_end = whole_end;
    memo->left_known = after != nullptr;
    if (after) {
        memo->left_size = static_cast<uint64_t>(after->st_size);
        memo->left_change = after->st_ctim;
    }
    memo->record = record;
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
    // A container this run appended to before, and leaves now: its bytes flushed and its record
    // off before this one's lock is taken (never two locks at once).
    if (container.memo && container.memo->last_file.is_open() && !memo_knows(container))
        sync_container_run(*container.memo);
    ExclusiveLock lock(fd);
    struct stat info{};
    if (!name_still_refers(container, info)) {
        outcome.status = AppendStatus::cannot_open;
        return outcome;
    }
    uint64_t length = static_cast<uint64_t>(info.st_size);
    const bool first_on_this_file = !memo_knows(container);
    TailCheck tail = check_tail(container, info);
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
    // Under the lock, with the container whole up to `length`, no record on it has anything left
    // to tell: each describes an append that finished, the dead run's append just cut, or another
    // file (a copy that carried its record along). This append's record replaces the one record;
    // a run's first append also takes off those that earlier versions kept under other names.
    if (first_on_this_file) remove_append_records(fd);
    const AppendRecord record = record_of(container, length, entry);
    std::optional<AppendRecord> recorded;
    if (write_append_record(fd, record)) {
        recorded = record;
    } else {
        outcome.unrecorded = true;
        if (!first_on_this_file) remove_append_record(fd);  // whatever stands there speaks of no append now
    }

    bool written = write_all(fd, entry.fixed.data(), entry.fixed_size);
    if (written && !entry.data.empty()) {
        const auto size = static_cast<uint32_t>(entry.data.size());
        written = write_block(fd, entry.data.data(), size) >= static_cast<int64_t>(size);
    }
    if (!written) {
        // Cut back, the record describes nothing: off with it before the lock goes, or a later
        // append at this offset could be taken for this one. Where the cut fails, the partial
        // entry stays behind, and so does the record that accounts for it.
        outcome.status = AppendStatus::write_error;
        if (truncate_to(fd, length) && recorded) remove_append_record(fd);
        remember(container, length, nullptr, std::nullopt);
        return outcome;
    }
    struct stat after{};
    const bool seen = ::fstat(fd, &after) == 0;
    remember(container, length + entry.fixed_size + entry.data.size(), seen ? &after : nullptr, recorded);
    if (container.memo) start_writeback(*container.memo, container.memo->whole_end);
    return outcome;
}

void sync_container_run(AppendMemo& memo) {
    if (!memo.last_file.is_open()) return;
    const int fd = memo.last_file.fd();
    ::fdatasync(fd);
    // The entry the record describes is on the disk now. Under the lock the record on the file is
    // this run's own, unless another run has appended since (then it is that run's, perhaps of an
    // append that run left unfinished when it died, and stays).
    if (memo.record) {
        ExclusiveLock lock(fd);
        if (read_append_record(fd) == memo.record) remove_append_record(fd);
    }
    memo.record.reset();
    memo.left_known = false;
    memo.last_file = FileHandle();
}

}  // namespace planox
