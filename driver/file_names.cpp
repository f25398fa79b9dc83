#include "driver/file_names.h"

#include <cstring>

namespace planox {

namespace {

inline constexpr char PAIR_SEPARATOR = '&';
inline constexpr char PAIR_SEPARATOR_ALT = '+';  // counts only when the argument has no "&"

}  // namespace

std::string form_file_names(char* argument, std::string_view default_extension, std::string* second_name) {
    char* cut = std::strchr(argument, PAIR_SEPARATOR);
    if (cut == nullptr) cut = std::strchr(argument, PAIR_SEPARATOR_ALT);
    if (second_name != nullptr) second_name->clear();
    if (cut != nullptr) {
        // The argument keeps only its first name from now on: callers that store the argument as
        // typed see "a" for "a&b".
        *cut = '\0';
        if (second_name != nullptr) *second_name = with_default_extension(cut + 1, default_extension);
    }
    return with_default_extension(argument, default_extension);
}

}  // namespace planox
