#include "container/entry_walk.h"

#include <cstring>

#include "common/byte_io.h"

namespace planox {

ContainerEntry entry_fields(std::span<const uint8_t> fixed, const EntryLayout& layout) {
    ContainerEntry entry;
    ByteReader in(fixed);
    entry.type = in.u8();
    entry.name = fixed.subspan(ENTRY_NAME_AT, NAME_FIELD_BYTES);
    if (layout.reference_at) entry.reference = fixed.subspan(layout.reference_at, NAME_FIELD_BYTES);
    entry.length = layout.fixed_bytes;
    if (layout.box_at) {
        ByteReader box(fixed, layout.box_at);
        entry.x1 = box.u16le();
        entry.y1 = box.u16le();
        entry.x2 = box.u16le();
        entry.y2 = box.u16le();
        entry.length += box.u16le();
    }
    if (layout.palette_at) entry.data = fixed.subspan(layout.palette_at, PALETTE_BYTES);
    return entry;
}

ContainerWalk walk_container(std::span<const uint8_t> file) {
    ContainerWalk walk;
    if (file.size() < ZR7_MAGIC_BYTES || std::memcmp(file.data(), ZR7_MAGIC, ZR7_MAGIC_BYTES) != 0) {
        walk.status = WalkStatus::not_zr7;
        return walk;
    }
    if (file.size() < HEADER_BYTES) {
        walk.status = WalkStatus::short_header;
        return walk;
    }
    size_t offset = HEADER_BYTES;
    while (offset < file.size()) {
        const EntryLayout* layout = entry_layout(file[offset]);
        const size_t remain = file.size() - offset;
        walk.fault_offset = offset;
        if (layout == nullptr) {
            walk.status = WalkStatus::unknown_type;
            return walk;
        }
        if (remain < layout->fixed_bytes) {
            walk.status = WalkStatus::truncated;
            return walk;
        }
        ContainerEntry entry = entry_fields(file.subspan(offset), *layout);
        if (remain < entry.length) {
            walk.status = WalkStatus::truncated;
            return walk;
        }
        entry.offset = offset;
        if (layout->size_at) entry.data = file.subspan(offset + layout->fixed_bytes, entry.length - layout->fixed_bytes);
        walk.entries.push_back(entry);
        offset += entry.length;
    }
    walk.fault_offset = 0;
    return walk;
}

const char* walk_status_text(WalkStatus status) {
    switch (status) {
        case WalkStatus::ok: return "ok";
        case WalkStatus::not_zr7: return "not a ZR7 file";
        case WalkStatus::short_header: return "header shorter than 40 bytes";
        case WalkStatus::unknown_type: return "unknown entry type";
        case WalkStatus::truncated: return "entry cut short";
        case WalkStatus::unreadable: return "file cannot be read";
    }
    return "unknown status";
}

}  // namespace planox
