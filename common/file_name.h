// The default-extension rule shared by every name PLANOX forms: a name gets the default extension
// unless a "." stands after its last directory separator. Both "\" (in names written for PC-98
// disks) and "/" separate directories, so "old.d\pic" and "../pics/a" get one too.
#pragma once

#include <string>
#include <string_view>

namespace planox {

inline constexpr char CONTAINER_EXTENSION[] = ".zr7";
inline constexpr char MAG_EXTENSION[] = ".mag";

inline std::string with_default_extension(std::string name, std::string_view default_extension) {
    size_t dot = name.rfind('.');
    size_t separator = name.find_last_of("\\/");
    bool has_extension = dot != std::string::npos && (separator == std::string::npos || dot > separator);
    if (!has_extension) name.append(default_extension);
    return name;
}

}  // namespace planox
