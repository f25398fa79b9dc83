// The coding of an animation's frames split among runs that share no memory, such as the page's
// workers. Every run is offered the same screens, so it makes the same frames in the same order;
// a coding run codes only its share of them and keeps each result as bytes, and a writing run
// codes none, taking every frame's result from those bytes. A frame's coding depends only on the
// pictures, so the file is byte for byte the one a single run writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "common/byte_io.h"

namespace planox::exports {

struct FrameShare {
    enum class Role { code, write };
    Role role = Role::code;
    unsigned part = 0, parts = 1;  // a coding run codes frame k (from 0) when k % parts == part
    // Results by frame: those a coding run made, or every frame's for a writing run.
    std::map<size_t, std::vector<uint8_t>> results;

    bool codes(size_t frame) const { return role == Role::code && parts > 0 && frame % parts == part; }
};

// A result's fields are little-endian words (append_u32le, ByteReader::u32le) and byte strings
// counted by one.
inline void put_bytes(std::vector<uint8_t>& out, std::span<const uint8_t> bytes) {
    append_u32le(out, static_cast<uint32_t>(bytes.size()));
    out.insert(out.end(), bytes.begin(), bytes.end());
}
inline std::vector<uint8_t> take_bytes(ByteReader& in) {
    const uint32_t size = in.u32le();
    const std::span<const uint8_t> bytes = in.bytes(size);
    return {bytes.begin(), bytes.end()};
}

// The line a writing run gives when a frame's result is missing or cannot be read.
inline constexpr const char* UNREADABLE_RESULT = "a frame's coding was not handed over whole";

}  // namespace planox::exports
