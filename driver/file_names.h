// The one rule every file name from the user passes through: a pair "a&b" (or "a+b") is split,
// and a name without an extension gets the default one.
#pragma once

#include <string>
#include <string_view>

#include "common/file_name.h"

namespace planox {

// `argument` is a NUL-terminated byte string; it is cut in place at its first "&" (or, with none,
// its first "+"). Returns the first name; fills `second_name` (when given) from the part after the
// separator, else clears it.
std::string form_file_names(char* argument, std::string_view default_extension, std::string* second_name);

}  // namespace planox
