// Image and difference entries as bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/name_field.h"
#include "container/entry_bytes.h"

namespace planox {

// The 16-byte reference field of a difference entry from the job's MAG arguments as typed
// (target first; each cut before its "&" or "+"). At most 15 bytes, then zeros.
NameField reference_description(const std::vector<FieldName>& image_args);

// The entry of type 1 to 4 (one MAG argument, or more for a difference; fast_expansion for -H)
// for the encoded `data`, which stays where it is and is written from there.
EntryBytes image_entry_bytes(const FieldName& target_name, const std::vector<FieldName>& image_args,
                             std::span<const uint8_t> data, uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2,
                             bool fast_expansion);

}  // namespace planox
