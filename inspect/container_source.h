// A container's entries one at a time, from its bytes in memory or from a file the caller opened:
// one walk for every reader, whichever way the container came.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/file_handle.h"
#include "container/container_file.h"
#include "container/entry_cursor.h"

namespace planox {

class EntrySource {
public:
    // The entries of a container held in memory, header and all; the bytes must outlive the
    // source. A header that refuses the file gives no entries and its status.
    static EntrySource of_bytes(std::span<const uint8_t> file);
    // The entries of an open container of `size` bytes whose header is sound, read through a
    // bounded buffer. Without `with_data` the data of image entries is passed over.
    static EntrySource of_file(int fd, uint64_t size, bool with_data = true);

    // The next whole entry; its spans stay valid until the next call. False at the end or a fault.
    bool next(ContainerEntry& entry);
    // ok until the walk has stopped at a fault; then why.
    WalkStatus status() const;
    // The offset of the next entry: the end of the whole entries so far, or the fault.
    uint64_t offset() const;
    uint64_t size() const { return size_; }
    // Why the walk stopped, in words (status not ok).
    std::string fault_text() const;
    // A new walk over the same container from its first entry; from a file, without `with_data`
    // it passes over the image data.
    EntrySource restarted(bool with_data = true) const;

private:
    EntrySource(uint64_t size) : size_(size) {}
    std::span<const uint8_t> fault_bytes() const;

    uint64_t size_;
    // In memory: the whole walk, shared by restarted copies, and the next entry's place in it.
    std::span<const uint8_t> bytes_;
    std::shared_ptr<const ContainerWalk> walk_;
    size_t next_ = 0;
    // From a file: the cursor over it.
    int fd_ = -1;
    std::optional<EntryCursor> cursor_;
};

// A container file the caller opened, sized and its header read.
struct ContainerSource {
    FileHandle file;
    uint64_t size = 0;
    std::vector<uint8_t> header;         // its first bytes, up to 40
    WalkStatus status = WalkStatus::ok;  // not_zr7 or short_header when the header refuses it
    EntrySource entries(bool with_data = true) const { return EntrySource::of_file(file.fd(), size, with_data); }
};

enum class ContainerSourceStatus {
    ok,
    cannot_size,         // fstat failed (errno tells why)
    header_unreadable,   // its first bytes could not be read
};

// Sizes `file` and reads its header into `source`.
ContainerSourceStatus read_container_source(FileHandle file, ContainerSource& source);

}  // namespace planox
