// Showing the Shift-JIS texts of containers and MAG files (names, authors, comments) as UTF-8.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace planox::tools {

// UTF-8 text of Shift-JIS bytes as zr7 shows them, converted character by character. A byte that starts
// no convertible character, and every control byte, is shown as \xNN; a backslash as "\\", so the
// text reads back unambiguously.
std::string shown_text(std::span<const uint8_t> bytes);

// The bytes of a zero-padded text field before its first zero byte (the whole field if none).
std::span<const uint8_t> field_text(std::span<const uint8_t> field);

// A JSON string literal holding `utf8`.
std::string json_string(std::string_view utf8);

// Lower-case hex digits of `bytes`, no separators.
std::string hex_bytes(std::span<const uint8_t> bytes);

}  // namespace planox::tools
