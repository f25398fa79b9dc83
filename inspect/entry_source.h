// A container's entries one at a time, from its bytes in memory or from a file the caller opened:
// one walk for every reader, whichever way the container came.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "container/entry_walk.h"

namespace planox {

class EntrySource {
public:
    // The entries of a container held in memory, header and all; the bytes must outlive the
    // source. A header that refuses the file gives no entries and its status.
    static std::unique_ptr<EntrySource> of_bytes(std::span<const uint8_t> file);
    // The entries of an open container of `size` bytes whose header is sound, read through a
    // bounded buffer. Without `with_data` the data of image entries is passed over.
    static std::unique_ptr<EntrySource> of_file(int fd, uint64_t size, bool with_data = true);

    virtual ~EntrySource() = default;

    // The next whole entry; its spans stay valid until the next call. False at the end or a fault.
    virtual bool next(ContainerEntry& entry) = 0;
    // ok until the walk has stopped at a fault; then why.
    virtual WalkStatus status() const = 0;
    // The offset of the next entry: the end of the whole entries so far, or the fault.
    virtual uint64_t offset() const = 0;
    virtual uint64_t size() const = 0;
    // Why the walk stopped, in words (status not ok).
    virtual std::string fault_text() const = 0;
    // The walk stopped where an append that did not finish left its bytes, as the file's append
    // records show; never for bytes in memory.
    virtual bool unfinished_append() const = 0;
    // A new walk over the same container from its first entry; from a file, without `with_data`
    // it passes over the image data.
    virtual std::unique_ptr<EntrySource> restarted(bool with_data) const = 0;
};

}  // namespace planox
