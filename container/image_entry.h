// Appending image and difference entries.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/name_field.h"
#include "common/result.h"

namespace planox {

// The 16-byte reference field of a difference entry from the job's MAG arguments as typed
// (target first; each cut before its "&" or "+"). At most 15 bytes, then zeros.
NameField reference_description(const std::vector<std::string>& image_args);

// Appends one entry of type 1 to 4 (one MAG argument or more; fast_expansion for -H) and returns
// RESULT_OK, or RESULT_FILE after its message. On a failed write the file is cut back to its
// length before the entry, so the container stays readable.
Result write_image_entry(const std::string& container_name, const std::string& target_name,
                         const std::vector<std::string>& image_args, std::span<const uint8_t> data, uint16_t x1,
                         uint16_t y1, uint16_t x2, uint16_t y2, bool fast_expansion);

}  // namespace planox
