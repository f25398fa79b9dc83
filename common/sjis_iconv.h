// Shift-JIS (the Windows flavour, CP932, which holds the PC-98's extra characters) and UTF-8
// through the C library's iconv.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace planox {

// All of `utf8` in Shift-JIS, or nothing when any of it does not convert.
std::optional<std::string> iconv_utf8_to_sjis(std::string_view utf8);

// All of `sjis` in UTF-8, or nothing when any of it does not convert.
std::optional<std::string> iconv_sjis_to_utf8(std::string_view sjis);

}  // namespace planox
