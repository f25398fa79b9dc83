#include "tools/container_scan.h"

#include "common/byte_io.h"
#include "encoder/stream_reader.h"

namespace planox::tools {

namespace {

// Bytes from the type byte up to and including the size field.
size_t fixed_bytes(uint8_t type) {
    switch (type) {
    case ENTRY_PALETTE: return PALETTE_ENTRY_BYTES;
    case ENTRY_IMAGE:
    case ENTRY_IMAGE_FAST: return IMAGE_ENTRY_FIXED_BYTES;
    default: return DIFFERENCE_ENTRY_FIXED_BYTES;
    }
}

}  // namespace

const char* entry_type_name(uint8_t type) {
    switch (type) {
    case ENTRY_PALETTE: return "palette";
    case ENTRY_IMAGE: return "image";
    case ENTRY_DIFFERENCE: return "difference";
    case ENTRY_IMAGE_FAST: return "image-fast";
    case ENTRY_DIFFERENCE_FAST: return "difference-fast";
    default: return "unknown";
    }
}

bool is_image_entry(uint8_t type) { return type >= ENTRY_IMAGE && type <= ENTRY_DIFFERENCE_FAST; }

std::string walk_fault_text(const ContainerWalk& walk, std::span<const uint8_t> file) {
    switch (walk.status) {
    case WalkStatus::ok: return "no fault";
    case WalkStatus::unreadable: return "the file cannot be read here";
    case WalkStatus::not_zr7: return "not a ZR7 file: it does not begin with \"ZR7\"";
    case WalkStatus::short_header:
        return "the header is cut short: " + std::to_string(file.size()) + " of its " + std::to_string(HEADER_BYTES) +
               " bytes";
    case WalkStatus::unknown_type: {
        uint8_t type = walk.fault_offset < file.size() ? file[walk.fault_offset] : 0;
        return "unknown entry type " + std::to_string(type) + " (types are 0 to 4)";
    }
    case WalkStatus::truncated: break;
    }
    size_t remain = walk.fault_offset < file.size() ? file.size() - walk.fault_offset : 0;
    uint8_t type = remain ? file[walk.fault_offset] : 0;
    size_t fixed = fixed_bytes(type);
    std::string kind = std::string(entry_type_name(type)) + " entry";
    if (type == ENTRY_PALETTE || remain < fixed)
        return "truncated " + kind + ": its fixed fields need " + std::to_string(fixed) + " bytes, " +
               std::to_string(remain) + " remain";
    ByteReader size_field(file, walk.fault_offset + fixed - 2);
    size_t length = fixed + size_field.u16le();
    return "truncated " + kind + ": it needs " + std::to_string(length) + " bytes, " + std::to_string(remain) +
           " remain";
}

std::optional<std::string> replay_image_entry(const ContainerEntry& entry, WorkingImage screen) {
    if (entry.x1 > entry.x2 || entry.x2 >= SCREEN_COLUMNS || entry.y1 > entry.y2 || entry.y2 >= SCREEN_LINES)
        return "box (" + std::to_string(entry.x1) + ", " + std::to_string(entry.y1) + ")-(" +
               std::to_string(entry.x2) + ", " + std::to_string(entry.y2) +
               ") is not a rectangle of the 80 x 400 screen";
    StreamReplay replay = decode_stream(entry.data, screen);
    if (replay.status == StreamStatus::truncated) return "image stream has no end code";
    if (replay.status != StreamStatus::ok)
        return "image stream damaged at its byte " + std::to_string(replay.offset) + ": " +
               stream_status_text(replay.status);
    if (replay.end != entry.data.size())
        return "image stream ends at its byte " + std::to_string(replay.end) + " of " +
               std::to_string(entry.data.size()) + ": bytes follow the end code";
    return std::nullopt;
}

}  // namespace planox::tools
