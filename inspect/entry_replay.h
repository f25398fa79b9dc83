// One image entry replayed onto a screen, with every test that can show it damaged.
#pragma once

#include <optional>
#include <string>

#include "common/working_image.h"
#include "container/entry_walk.h"

namespace planox {

// Replays an image entry's stream onto `screen`. Empty when the entry is sound; otherwise what is
// wrong: a box outside the screen or with reversed corners, a damaged or unterminated stream, or
// bytes after the end code (the end code is the last byte of every stream).
std::optional<std::string> replay_image_entry(const ContainerEntry& entry, WorkingImage screen);

}  // namespace planox
