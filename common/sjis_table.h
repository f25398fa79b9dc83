// Shift-JIS (CP932) and UTF-8 from tables of our own, for the page's wasm: the C library's iconv
// there would bring the tables of every CJK character set (about 140 KB). The tables come from
// the host's iconv (common/generate/sjis_table_gen.cpp), so both convert alike, code for code.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace planox {

// All of `utf8` in Shift-JIS, or nothing when any of it does not convert.
std::optional<std::string> table_utf8_to_sjis(std::string_view utf8);

// All of `sjis` in UTF-8, or nothing when any of it does not convert.
std::optional<std::string> table_sjis_to_utf8(std::string_view sjis);

}  // namespace planox
