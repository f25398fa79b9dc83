#include "inspect/container_source.h"

#include <algorithm>
#include <sys/stat.h>

#include "common/block_io.h"
#include "inspect/walk_fault.h"

namespace planox {

EntrySource EntrySource::of_bytes(std::span<const uint8_t> file) {
    EntrySource source(file.size());
    source.bytes_ = file;
    source.walk_ = std::make_shared<const ContainerWalk>(walk_container(file));
    return source;
}

EntrySource EntrySource::of_file(int fd, uint64_t size, bool with_data) {
    EntrySource source(size);
    source.fd_ = fd;
    source.cursor_.emplace(fd, HEADER_BYTES, size, with_data);
    return source;
}

bool EntrySource::next(ContainerEntry& entry) {
    if (cursor_) return cursor_->next(entry);
    if (next_ >= walk_->entries.size()) return false;
    entry = walk_->entries[next_++];
    return true;
}

WalkStatus EntrySource::status() const {
    if (cursor_) return cursor_->status();
    return next_ < walk_->entries.size() ? WalkStatus::ok : walk_->status;
}

uint64_t EntrySource::offset() const {
    if (cursor_) return cursor_->offset();
    if (next_ < walk_->entries.size()) return walk_->entries[next_].offset;
    return walk_->status == WalkStatus::ok ? size_ : walk_->fault_offset;
}

std::span<const uint8_t> EntrySource::fault_bytes() const {
    if (cursor_) return cursor_->fault_bytes();
    const uint64_t at = offset();
    return at < bytes_.size() ? bytes_.subspan(static_cast<size_t>(at)) : bytes_.last(0);
}

std::string EntrySource::fault_text() const {
    // A refused header is a fault of the file as a whole, not of the bytes at an offset.
    if (header_refused(status())) return walk_fault_text(status(), {}, 0, size_);
    return walk_fault_text(status(), fault_bytes(), size_ - offset(), size_);
}

EntrySource EntrySource::restarted(bool with_data) const {
    if (cursor_) return of_file(fd_, size_, with_data);
    EntrySource source = *this;
    source.next_ = 0;
    return source;
}

ContainerSourceStatus read_container_source(FileHandle file, ContainerSource& source) {
    source.file = std::move(file);
    struct stat info{};
    if (::fstat(source.file.fd(), &info) != 0) return ContainerSourceStatus::cannot_size;
    source.size = static_cast<uint64_t>(info.st_size);
    source.header.assign(std::min<uint64_t>(source.size, HEADER_BYTES), 0);
    if (read_block(source.file.fd(), source.header.data(), static_cast<uint32_t>(source.header.size())) !=
        static_cast<int64_t>(source.header.size()))
        return ContainerSourceStatus::header_unreadable;
    const WalkStatus header = walk_container(source.header).status;
    source.status = header_refused(header) ? header : WalkStatus::ok;
    return ContainerSourceStatus::ok;
}

}  // namespace planox
