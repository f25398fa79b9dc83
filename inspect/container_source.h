// A container file the caller opened, sized and its header read, for inspection.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "common/file_handle.h"
#include "container/entry_walk.h"
#include "inspect/entry_source.h"

namespace planox {

struct ContainerSource {
    FileHandle file;
    uint64_t size = 0;
    std::vector<uint8_t> header;         // its first bytes, up to 40
    WalkStatus status = WalkStatus::ok;  // not_zr7 or short_header when the header refuses it
    std::unique_ptr<EntrySource> entries(bool with_data = true) const {
        return EntrySource::of_file(file.fd(), size, with_data);
    }
};

enum class ContainerSourceStatus {
    ok,
    cannot_size,         // fstat failed (errno tells why)
    header_unreadable,   // its first bytes could not be read
};

// Sizes `file` and reads its header into `source`.
ContainerSourceStatus read_container_source(FileHandle file, ContainerSource& source);

const char* container_source_status_text(ContainerSourceStatus status);

}  // namespace planox
