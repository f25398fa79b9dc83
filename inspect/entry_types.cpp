#include "inspect/entry_types.h"

#include "container/container_layout.h"

namespace planox {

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

}  // namespace planox
