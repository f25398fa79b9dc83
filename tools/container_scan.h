// What the inspector's commands share about containers: type names, where a walk stopped and
// why, and the replay of one image entry with every test that can show it damaged.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/file_handle.h"
#include "common/working_image.h"
#include "container/container_file.h"
#include "container/entry_cursor.h"

namespace planox::tools {

const char* entry_type_name(uint8_t type);

bool is_image_entry(uint8_t type);

// Why a walk stopped (status not ok), in words: `at_fault` holds the file's first bytes at the
// fault (at least its fixed part where the file has it), `remain` the bytes from there to the end.
std::string walk_fault_text(WalkStatus status, std::span<const uint8_t> at_fault, uint64_t remain,
                            uint64_t file_size);
// What zr7 check adds to a fault of the walk: a partial tail, when the record of an unfinished
// append accounts for it, and how to cut it off; else that it is damage, which planox refuses to
// append after.
const char* fault_hint(bool unfinished_append);
// The same for a walk of a file held in memory, and for a cursor over an open file.
std::string walk_fault_text(const ContainerWalk& walk, std::span<const uint8_t> file);
std::string cursor_fault_text(const EntryCursor& cursor, uint64_t file_size);

// A container opened for inspection: never read whole, its entries walked one at a time.
struct ContainerSource {
    FileHandle file;
    uint64_t size = 0;
    std::vector<uint8_t> header;      // its first bytes, up to 40
    WalkStatus status = WalkStatus::ok;  // not_zr7 or short_header when the header refuses it
    EntryCursor entries(bool with_data) const { return EntryCursor(file.fd(), HEADER_BYTES, size, with_data); }
};

// Opens a regular file for inspection and reads its header. STATUS_OK, or the status of the error
// it has reported (STATUS_FILE).
int open_container_source(const std::string& path, ContainerSource& source);

// Replays an image entry's stream onto `screen`. Empty when the entry is sound; otherwise what is
// wrong: a box outside the screen or with reversed corners, a damaged or unterminated stream, or
// bytes after the end code (the end code is the last byte of every stream).
std::optional<std::string> replay_image_entry(const ContainerEntry& entry, WorkingImage screen);

}  // namespace planox::tools
