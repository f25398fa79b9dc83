// The record of an append: where a run began to write an entry, how long the entry is, and its
// first bytes. Written before the entry, it tells the bytes a run that died left unfinished from
// damage of any other kind; once the entry is whole it can account for nothing, since the walk
// passes that entry.
//
//   0 "ZR7A"   4 inode u64   12 offset u64   20 length u32   24 count u8   25 first bytes (<= 15)
//
// Small enough for the attribute to stay inside an ext4 inode (no block of its own to allocate and
// free). No device number: the record is on the file itself, and the inode number already tells a
// copy that carried it along; a device number can change between boots.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace planox {

inline constexpr size_t APPEND_RECORD_FIRST_BYTES = 15;

struct AppendRecord {
    uint64_t inode = 0;
    uint64_t offset = 0;  // where the entry's type byte goes: the container's length before it
    uint32_t length = 0;  // of the whole entry
    std::array<uint8_t, APPEND_RECORD_FIRST_BYTES> first{};  // the type byte and the name's start
    size_t first_count = 0;
};

inline constexpr size_t APPEND_RECORD_MAX_BYTES = 25 + APPEND_RECORD_FIRST_BYTES;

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
