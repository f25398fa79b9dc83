// The one rule every file name from the user passes through: a pair "a&b" (or "a+b") is split,
// and a name without an extension gets the default one.
#pragma once

#include <string>
#include <string_view>

#include "common/file_name.h"

namespace planox {

struct FormedNames {
    std::string first;   // the part before the separator, with the default extension
    std::string second;  // the part after it, likewise (never empty then); empty when the argument is no pair
    std::string typed;   // the argument as typed up to its separator, as the reference field wants it
};

// Splits `argument` at its first "&", or, when it has none, at its first "+"; only the first
// separator counts, so "a+b&c" gives "a+b" and "c". Never fails.
FormedNames form_file_names(std::string_view argument, std::string_view default_extension);

}  // namespace planox
