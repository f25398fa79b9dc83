// The one rule every file name from the user passes through: a pair "a&b" (or "a+b") is split,
// and a name without an extension gets the default one.
#pragma once

#include <string>
#include <string_view>

namespace planox {

inline constexpr char CONTAINER_EXTENSION[] = ".zr7";
inline constexpr char MAG_EXTENSION[] = ".mag";

// `argument` is a NUL-terminated byte string; it is cut in place at its first "&" (or, with none,
// its first "+"). Returns the first name; fills `second_name` (when given) from the part after the
// separator, else clears it.
std::string form_file_names(char* argument, std::string_view default_extension, std::string* second_name);

// The default-extension rule alone: appends `default_extension` unless a "." stands after the last
// directory separator ("\" or "/").
std::string with_default_extension(std::string name, std::string_view default_extension);

}  // namespace planox
