// Shift-JIS, the texts' own encoding, and UTF-8, the encoding of Linux file names and terminals.
// Shift-JIS here is the Windows flavour (CP932), which holds the PC-98's extra characters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace planox {

bool is_ascii(std::string_view bytes);

// A byte that begins a Shift-JIS double-byte character, and one that may follow it.
constexpr bool is_sjis_lead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
constexpr bool is_sjis_trail(uint8_t b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }

// Well-formed UTF-8: shortest forms only, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

// The Shift-JIS form of UTF-8 text, or nothing when any character has none.
std::optional<std::string> utf8_to_sjis(std::string_view utf8);

// The form a name takes where Shift-JIS is read (an entry's fields, the header, a Shift-JIS
// console): a UTF-8 name that converts whole becomes Shift-JIS; any other name (ASCII, or bytes
// that are already Shift-JIS) stays as it is.
std::string name_in_sjis(std::string_view name);

// True for a name that has no Shift-JIS form: UTF-8 holding a character Shift-JIS lacks. Such a
// name can only be kept as the file system's bytes, which no Shift-JIS reader shows as written.
bool lacks_sjis_form(std::string_view name);

// The length of the longest start of Shift-JIS text `sjis` that is at most `limit` bytes and
// ends on a character boundary: a double-byte character that the limit would split is left out.
size_t sjis_cut(std::string_view sjis, size_t limit);

// `text` with every C0 control byte and DEL shown as \xNN, so a name never moves the cursor or
// rings at a console. Safe on UTF-8 and on Shift-JIS alike: no byte of their multi-byte
// characters is a control byte.
std::string escape_controls(std::string_view text);

struct SjisEscapes {
    bool controls = false;   // C0 control bytes and DEL as \xNN
    bool backslash = false;  // "\" as "\\", so that escaped text reads back unambiguously
};

// UTF-8 of Shift-JIS text, character by character; a byte that starts no convertible character
// is shown as \xNN.
std::string sjis_to_utf8(std::string_view sjis, SjisEscapes escapes = {});

}  // namespace planox
