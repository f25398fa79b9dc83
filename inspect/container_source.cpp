#include "inspect/container_source.h"

#include <algorithm>
#include <sys/stat.h>

#include "common/block_io.h"
#include "inspect/walk_fault.h"

namespace planox {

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

const char* container_source_status_text(ContainerSourceStatus status) {
    switch (status) {
        case ContainerSourceStatus::ok: return "ok";
        case ContainerSourceStatus::cannot_size: return "cannot read";
        case ContainerSourceStatus::header_unreadable: return "cannot read its header";
    }
    return "unknown status";
}

}  // namespace planox
