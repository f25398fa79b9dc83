// Reading and writing one memory block through an open file descriptor, in pieces of at most
// 32,768 bytes: the largest entry goes out in two writes.
#pragma once

#include <cstdint>

namespace planox {

inline constexpr uint32_t BLOCK_PIECE = 32768;

// Reads `count` bytes into `dst`. Returns the bytes actually read, or -1 when a read failed.
// A short piece does not stop the loop; the caller compares the total with `count`.
int64_t read_block(int fd, uint8_t* dst, uint32_t count);

// Writes `count` bytes from `src`. Returns the bytes actually written, or -1 after a system error.
int64_t write_block(int fd, const uint8_t* src, uint32_t count);

}  // namespace planox
