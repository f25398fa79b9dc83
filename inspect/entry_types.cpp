#include "inspect/entry_types.h"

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

}  // namespace planox
