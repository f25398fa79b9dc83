#include "inspect/entry_source.h"

#include <sys/stat.h>

#include "container/append_intent.h"
#include "container/entry_cursor.h"
#include "inspect/walk_fault.h"

namespace planox {

namespace {

// The whole walk done at once (it reads only the fixed parts), shared by restarted copies.
class BytesEntries final : public EntrySource {
public:
    explicit BytesEntries(std::span<const uint8_t> file)
        : bytes_(file), walk_(std::make_shared<const ContainerWalk>(walk_container(file))) {}

    bool next(ContainerEntry& entry) override {
        if (next_ >= walk_->entries.size()) return false;
        entry = walk_->entries[next_++];
        return true;
    }
    WalkStatus status() const override { return next_ < walk_->entries.size() ? WalkStatus::ok : walk_->status; }
    uint64_t offset() const override {
        if (next_ < walk_->entries.size()) return walk_->entries[next_].offset;
        return walk_->status == WalkStatus::ok ? bytes_.size() : walk_->fault_offset;
    }
    uint64_t size() const override { return bytes_.size(); }
    std::string fault_text() const override {
        if (header_refused(status())) return walk_fault_text(status(), {}, 0, size());
        const size_t at = static_cast<size_t>(offset());
        return walk_fault_text(status(), at < bytes_.size() ? bytes_.subspan(at) : bytes_.last(0), size() - at, size());
    }
    bool unfinished_append() const override { return false; }
    std::unique_ptr<EntrySource> restarted(bool) const override {
        auto again = std::make_unique<BytesEntries>(*this);
        again->next_ = 0;
        return again;
    }

private:
    std::span<const uint8_t> bytes_;
    std::shared_ptr<const ContainerWalk> walk_;
    size_t next_ = 0;
};

class FileEntries final : public EntrySource {
public:
    FileEntries(int fd, uint64_t size, bool with_data)
        : fd_(fd), size_(size), cursor_(fd, HEADER_BYTES, size, with_data) {}

    bool next(ContainerEntry& entry) override { return cursor_.next(entry); }
    WalkStatus status() const override { return cursor_.status(); }
    uint64_t offset() const override { return cursor_.offset(); }
    uint64_t size() const override { return size_; }
    std::string fault_text() const override { return cursor_fault_text(cursor_, size_); }
    bool unfinished_append() const override {
        struct stat info{};
        return ::fstat(fd_, &info) == 0 &&
               planox::unfinished_append(fd_, static_cast<uint64_t>(info.st_ino), offset(), size_);
    }
    std::unique_ptr<EntrySource> restarted(bool with_data) const override {
        return std::make_unique<FileEntries>(fd_, size_, with_data);
    }

private:
    int fd_;
    uint64_t size_;
    EntryCursor cursor_;
};

}  // namespace

std::unique_ptr<EntrySource> EntrySource::of_bytes(std::span<const uint8_t> file) {
    return std::make_unique<BytesEntries>(file);
}

std::unique_ptr<EntrySource> EntrySource::of_file(int fd, uint64_t size, bool with_data) {
    return std::make_unique<FileEntries>(fd, size, with_data);
}

}  // namespace planox
