// An entry built as bytes, before it is appended: built without touching a file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "container/container_layout.h"

namespace planox {

// An entry as bytes: its fixed part, then the data, written straight from where it lies.
struct EntryBytes {
    std::array<uint8_t, MAX_FIXED_BYTES> fixed{};
    size_t fixed_size = 0;
    std::span<const uint8_t> data;
};

}  // namespace planox
