// The record of an append in progress: where a run began to write an entry, how long the entry
// is, and its first bytes. Written before the entry and cleared once it is whole, it tells the
// bytes a run that died left unfinished from damage of any other kind.
//
//   0 "ZR7A"   4 inode u64   12 device u64   20 offset u64   28 length u32 (0: cleared)
//   32 count u8   33 the entry's first `count` bytes (its fixed part, at most 65)
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "container/container_layout.h"

namespace planox {

struct AppendRecord {
    uint64_t inode = 0;
    uint64_t device = 0;
    uint64_t offset = 0;  // where the entry's type byte goes: the container's length before it
    uint32_t length = 0;  // of the whole entry; 0 once it is whole
    std::array<uint8_t, MAX_FIXED_BYTES> first{};
    size_t first_count = 0;
};

inline constexpr size_t APPEND_RECORD_MAX_BYTES = 33 + MAX_FIXED_BYTES;

std::vector<uint8_t> encode_append_record(const AppendRecord& record);

// The record these bytes hold, or none when they are no record of this layout.
std::optional<AppendRecord> decode_append_record(std::span<const uint8_t> bytes);

// True when `record` accounts for the fault of a container whose whole entries end at `fault_at`
// and whose length is `size`: it names this file (its inode), the append it describes began
// exactly there and would have ended past the end of the file, and the bytes from there on
// (`tail`, as many as the file has up to the record's first bytes) are the ones it was writing.
// Then the tail is what that append left unfinished, and nothing else.
bool record_accounts_for(const AppendRecord& record, uint64_t inode, uint64_t fault_at, uint64_t size,
                         std::span<const uint8_t> tail);

}  // namespace planox
