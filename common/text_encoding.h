// Shift-JIS, the texts' own encoding, and UTF-8, the encoding of Linux file names and terminals.
// Shift-JIS here is the Windows flavour (CP932), which holds the PC-98's extra characters.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace planox {

bool is_ascii(std::string_view bytes);

// Well-formed UTF-8: shortest forms only, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

// The Shift-JIS form of UTF-8 text, or nothing when any character has none.
std::optional<std::string> utf8_to_sjis(std::string_view utf8);

// The form a name takes where Shift-JIS is read (an entry's fields, the header, a Shift-JIS
// console): a UTF-8 name that converts whole becomes Shift-JIS; any other name (ASCII, or bytes
// that are already Shift-JIS) stays as it is.
std::string name_in_sjis(std::string_view name);

struct SjisEscapes {
    bool controls = false;   // C0 control bytes and DEL as \xNN
    bool backslash = false;  // "\" as "\\", so that escaped text reads back unambiguously
};

// UTF-8 of Shift-JIS text, character by character; a byte that starts no convertible character
// is shown as \xNN.
std::string sjis_to_utf8(std::string_view sjis, SjisEscapes escapes = {});

}  // namespace planox
