// File names are byte strings of any length; a container entry stores the first 16 bytes of one,
// zero-padded. A name of 16 bytes or more fills the field and has no terminating zero.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

namespace planox {

inline constexpr size_t NAME_FIELD_BYTES = 16;

using NameField = std::array<uint8_t, NAME_FIELD_BYTES>;

inline NameField name_field(std::string_view name) {
    NameField field{};
    std::copy_n(name.begin(), std::min(name.size(), NAME_FIELD_BYTES), field.begin());
    return field;
}

}  // namespace planox
