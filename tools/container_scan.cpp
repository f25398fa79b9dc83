#include "tools/container_scan.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "common/block_io.h"
#include "common/byte_io.h"
#include "common/input_file.h"
#include "encoder/stream_reader.h"
#include "tools/tool_status.h"

namespace planox::tools {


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

std::string walk_fault_text(WalkStatus status, std::span<const uint8_t> at_fault, uint64_t remain,
                            uint64_t file_size) {
    switch (status) {
    case WalkStatus::ok: return "no fault";
    case WalkStatus::not_zr7: return "not a ZR7 file: it does not begin with \"ZR7\"";
    case WalkStatus::short_header:
        return "the header is cut short: " + std::to_string(file_size) + " of its " + std::to_string(HEADER_BYTES) +
               " bytes";
    case WalkStatus::unreadable: return "the file cannot be read here";
    case WalkStatus::unknown_type: {
        uint8_t type = at_fault.empty() ? 0 : at_fault[0];
        return "unknown entry type " + std::to_string(type) + " (types are 0 to 4)";
    }
    case WalkStatus::truncated: break;
    }
    uint8_t type = at_fault.empty() ? 0 : at_fault[0];
    const EntryLayout* layout = entry_layout(type);
    size_t fixed = layout ? layout->fixed_bytes : 0;
    std::string kind = std::string(entry_type_name(type)) + " entry";
    if (!layout || !layout->size_at || remain < fixed || at_fault.size() < fixed)
        return "truncated " + kind + ": its fixed fields need " + std::to_string(fixed) + " bytes, " +
               std::to_string(remain) + " remain";
    ByteReader size_field(at_fault, layout->size_at);
    size_t length = fixed + size_field.u16le();
    return "truncated " + kind + ": it needs " + std::to_string(length) + " bytes, " + std::to_string(remain) +
           " remain";
}

const char* fault_hint(bool unfinished_append) {
    return unfinished_append ? " (a partial tail, left by an append that did not finish: zr7 repair cuts it off)"
                             : " (damage that no unfinished append accounts for: planox appends nothing to this "
                               "container while it lasts)";
}

std::string walk_fault_text(const ContainerWalk& walk, std::span<const uint8_t> file) {
    std::span<const uint8_t> at_fault = walk.fault_offset < file.size() ? file.subspan(walk.fault_offset) : file.last(0);
    return walk_fault_text(walk.status, at_fault, at_fault.size(), file.size());
}

std::string cursor_fault_text(const EntryCursor& cursor, uint64_t file_size) {
    return walk_fault_text(cursor.status(), cursor.fault_bytes(), file_size - cursor.offset(), file_size);
}

int open_container_source(const std::string& path, ContainerSource& source) {
    source.file = open_input(path);
    if (!source.file.is_open())
        return report(STATUS_FILE, path + ": cannot read: " + input_error_text(errno));
    struct stat info{};
    if (::fstat(source.file.fd(), &info) != 0) return report(STATUS_FILE, path + ": cannot read: " + std::strerror(errno));
    source.size = static_cast<uint64_t>(info.st_size);
    source.header.assign(std::min<uint64_t>(source.size, HEADER_BYTES), 0);
    if (read_block(source.file.fd(), source.header.data(), static_cast<uint32_t>(source.header.size())) !=
        static_cast<int64_t>(source.header.size()))
        return report(STATUS_FILE, path + ": cannot read its header");
    ContainerWalk header_only = walk_container(source.header);
    source.status = header_only.status == WalkStatus::not_zr7 || header_only.status == WalkStatus::short_header
                        ? header_only.status
                        : WalkStatus::ok;
    return STATUS_OK;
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
