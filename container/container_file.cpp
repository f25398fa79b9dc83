#include "container/container_file.h"

#include <array>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "common/block_io.h"
#include "common/byte_io.h"
#include "common/console.h"
#include "common/messages.h"
#include "common/name_field.h"

namespace planox {

namespace {

inline constexpr mode_t NEW_FILE_MODE = 0666;  // before the umask: an ordinary file

using Header = std::array<uint8_t, HEADER_BYTES>;

// The author of a new container: KTBUSR, else USER (set but empty counts), else typed.
std::string author_name(const std::string& container_name) {
    const char* value = std::getenv("KTBUSR");
    if (value == nullptr) value = std::getenv("USER");
    std::string name;
    if (value != nullptr) {
        name = value;
    } else {
        write_err(format_text(msg::AUTHOR_PROMPT, container_name.c_str()));
        name = read_input_line();
        name.resize(std::min(name.size(), std::strlen(name.c_str())));  // a typed NUL ends the name
    }
    // Cut after 31 bytes even inside a double-byte character: byte 39 of the header stays zero.
    if (name.size() > AUTHOR_MAX_BYTES) name.resize(AUTHOR_MAX_BYTES);
    return name;
}

//   0 "ZR7"   3 five zero bytes   8 author, zero-padded to 32 bytes (the last always zero)
Header build_header(const std::string& author) {
    Header header{};
    std::memcpy(header.data(), ZR7_MAGIC, ZR7_MAGIC_BYTES);
    std::memcpy(header.data() + AUTHOR_OFFSET, author.data(), author.size());
    return header;
}

Result refuse(const char* message, const std::string& container_name) {
    write_err(format_text(message, container_name.c_str()));
    return RESULT_FILE;
}

Result create_container(const std::string& container_name) {
    // Exclusive create: whatever exists under the name (unreadable file, dangling link, a file
    // that appeared meanwhile) is never truncated.
    int fd = open(container_name.c_str(), O_WRONLY | O_CREAT | O_EXCL, NEW_FILE_MODE);
    if (fd < 0) return refuse(msg::CANNOT_OPEN_CONTAINER, container_name);

    std::string author = author_name(container_name);
    Header header = build_header(author);
    int64_t written = write_block(fd, header.data(), static_cast<uint32_t>(header.size()));
    bool closed = close(fd) == 0;
    if (written != static_cast<int64_t>(header.size()) || !closed) {
        // A header cut short would be refused by every later job; take the file away again.
        unlink(container_name.c_str());
        return refuse(msg::HEADER_NOT_WRITTEN, container_name);
    }
    write_out(format_text(msg::CONTAINER_CREATED, container_name.c_str(), author.c_str()));
    return RESULT_OK;
}

struct EntryLayout {
    bool has_reference;
    bool has_box;  // x1 y1 x2 y2, then N and N data bytes; without: the 48 palette bytes
};

// Indexed by the entry type byte.
constexpr std::array<EntryLayout, 5> ENTRY_LAYOUTS = {{
    {false, false},  // ENTRY_PALETTE
    {false, true},   // ENTRY_IMAGE
    {true, true},    // ENTRY_DIFFERENCE
    {false, true},   // ENTRY_IMAGE_FAST
    {true, true},    // ENTRY_DIFFERENCE_FAST
}};

}  // namespace

Result ensure_container(const std::string& container_name) {
    int fd = open(container_name.c_str(), O_RDONLY);
    if (fd < 0) return create_container(container_name);

    Header header{};
    int64_t got = read_block(fd, header.data(), static_cast<uint32_t>(header.size()));
    close(fd);
    if (got < 0) return refuse(msg::CANNOT_OPEN_CONTAINER, container_name);  // e.g. a directory
    bool is_zr7 = got >= static_cast<int64_t>(ZR7_MAGIC_BYTES) &&
                  std::memcmp(header.data(), ZR7_MAGIC, ZR7_MAGIC_BYTES) == 0;
    if (!is_zr7) return refuse(msg::NOT_A_ZR7_FILE, container_name);
    return RESULT_OK;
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
        ByteReader in(file, offset);
        ContainerEntry entry;
        entry.offset = offset;
        entry.type = in.u8();
        if (entry.type >= ENTRY_LAYOUTS.size()) {
            walk.status = WalkStatus::unknown_type;
            walk.fault_offset = offset;
            return walk;
        }
        const EntryLayout& layout = ENTRY_LAYOUTS[entry.type];
        entry.name = in.bytes(NAME_FIELD_BYTES);
        if (layout.has_reference) entry.reference = in.bytes(NAME_FIELD_BYTES);
        if (layout.has_box) {
            entry.x1 = in.u16le();
            entry.y1 = in.u16le();
            entry.x2 = in.u16le();
            entry.y2 = in.u16le();
            entry.data = in.bytes(in.u16le());
        } else {
            entry.data = in.bytes(PALETTE_BYTES);
        }
        if (in.failed()) {
            walk.status = WalkStatus::truncated;
            walk.fault_offset = offset;
            return walk;
        }
        entry.length = in.pos() - offset;
        walk.entries.push_back(entry);
        offset = in.pos();
    }
    return walk;
}

const char* walk_status_text(WalkStatus status) {
    switch (status) {
        case WalkStatus::ok: return "ok";
        case WalkStatus::not_zr7: return "not a ZR7 file";
        case WalkStatus::short_header: return "header shorter than 40 bytes";
        case WalkStatus::unknown_type: return "unknown entry type";
        case WalkStatus::truncated: return "entry cut short";
    }
    return "unknown status";
}

}  // namespace planox
