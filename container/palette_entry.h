// Palette entries as bytes.
#pragma once

#include <string>

#include "common/name_field.h"
#include "common/palette.h"
#include "container/entry_bytes.h"

namespace planox {

// The 65-byte palette entry: type 0, the first 16 bytes of `name`, the palette.
EntryBytes palette_entry_bytes(const FieldName& name, const Palette& palette);

}  // namespace planox
