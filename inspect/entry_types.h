// The entry types as the inspector names them.
#pragma once

#include <cstdint>

namespace planox {

// "palette", "image", "difference", "image-fast", "difference-fast", or "unknown".
const char* entry_type_name(uint8_t type);

// Types 1 to 4 carry an image stream; type 0 is a palette.
bool is_image_entry(uint8_t type);

}  // namespace planox
