// Files copied from old disks carry upper-case names (TITLE.MAG) while names are formed with a
// lower-case default extension (title.mag). On a file system that tells case apart, a name is
// opened under its one case variant when it does not exist as formed.
#pragma once

#include <string>
#include <string_view>

namespace planox {

// ASCII letters compared without case; every other byte exactly.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);

struct NameToOpen {
    std::string name;
    bool ambiguous = false;  // `name` is missing and two or more case variants exist
};

// The name to open for the formed `name`: `name` itself when it exists (an exact name always
// wins), else the one entry of its directory that equals its last part ignoring ASCII letter
// case, else `name` (no variant, or two or more: opening then fails as it would have).
NameToOpen find_name_to_open(const std::string& name);
inline std::string name_to_open(const std::string& name) { return find_name_to_open(name).name; }

}  // namespace planox
