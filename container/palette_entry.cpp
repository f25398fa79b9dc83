#include "container/palette_entry.h"

#include <algorithm>

#include "common/name_field.h"

namespace planox {

EntryBytes palette_entry_bytes(const FieldName& name, const Palette& palette) {
    EntryBytes entry;
    entry.fixed[0] = ENTRY_PALETTE;
    const NameField field = name_field(name);
    std::copy(field.begin(), field.end(), entry.fixed.begin() + ENTRY_NAME_AT);
    std::copy(palette.begin(), palette.end(), entry.fixed.begin() + PALETTE_LAYOUT.palette_at);
    entry.fixed_size = PALETTE_ENTRY_BYTES;
    return entry;
}

}  // namespace planox
