#include "common/file_names.h"

namespace planox {

namespace {

inline constexpr char PAIR_SEPARATOR = '&';
inline constexpr char PAIR_SEPARATOR_ALT = '+';  // counts only when the argument has no "&"

}  // namespace

FormedNames form_file_names(std::string_view argument, std::string_view default_extension) {
    size_t cut = argument.find(PAIR_SEPARATOR);
    if (cut == std::string_view::npos) cut = argument.find(PAIR_SEPARATOR_ALT);
    FormedNames names;
    names.typed = std::string(argument.substr(0, cut));
    names.first = with_default_extension(names.typed, default_extension);
    if (cut != std::string_view::npos)
        names.second = with_default_extension(std::string(argument.substr(cut + 1)), default_extension);
    return names;
}

}  // namespace planox
