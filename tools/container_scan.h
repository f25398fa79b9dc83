// What the inspector's commands share about containers: type names, where a walk stopped and
// why, and the replay of one image entry with every test that can show it damaged.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "container/container_file.h"
#include "common/working_image.h"

namespace planox::tools {

const char* entry_type_name(uint8_t type);

bool is_image_entry(uint8_t type);

// Why the walk stopped at `walk.fault_offset` (status not ok), in words.
std::string walk_fault_text(const ContainerWalk& walk, std::span<const uint8_t> file);

// Replays an image entry's stream onto `screen`. Empty when the entry is sound; otherwise what is
// wrong: a box outside the screen or with reversed corners, a damaged or unterminated stream, or
// bytes after the end code (the end code is the last byte of every stream).
std::optional<std::string> replay_image_entry(const ContainerEntry& entry, WorkingImage screen);

}  // namespace planox::tools
