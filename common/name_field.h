// File names are byte strings of any length; a container entry stores the first 16 bytes of one,
// zero-padded. A name of 16 bytes or more fills the field and has no terminating zero.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/text_encoding.h"

namespace planox {

inline constexpr size_t NAME_FIELD_BYTES = 16;

using NameField = std::array<uint8_t, NAME_FIELD_BYTES>;

// A name as the fields store it. The fields are read as Shift-JIS, so a name is cut where a
// character ends: a double-byte character that the field cannot hold whole is left out, never
// half of it kept. A name with no Shift-JIS form (UTF-8 that Shift-JIS cannot hold) keeps the file
// system's bytes and is cut byte for byte.
struct FieldName {
    std::string bytes;
    bool sjis = true;

    FieldName(std::string_view name = {}, bool is_sjis = true) : bytes(name), sjis(is_sjis) {}  // NOLINT
    FieldName(const char* name) : FieldName(std::string_view(name)) {}                           // NOLINT
    FieldName(const std::string& name) : FieldName(std::string_view(name)) {}                    // NOLINT

    // How many of its bytes fit in `limit` bytes.
    size_t cut(size_t limit) const {
        return sjis ? sjis_cut(bytes, limit) : std::min(bytes.size(), limit);
    }
};

inline NameField name_field(const FieldName& name) {
    NameField field{};
    std::copy_n(name.bytes.begin(), name.cut(NAME_FIELD_BYTES), field.begin());
    return field;
}

}  // namespace planox
