#include "mag/image_read.h"

namespace planox {

const char* mag_image_fault_name(MagImageFault fault) {
    switch (fault) {
        case MagImageFault::none: return "a MAG picture";
        case MagImageFault::no_signature: return "it does not begin with the signature \"MAKI02  \"";
        case MagImageFault::no_header: return "no header start (a zero byte) among the first 32,767 bytes (positions 0 to 32,766)";
        case MagImageFault::header_cut: return "the header is cut short";
        case MagImageFault::too_large: return "the picture is larger than this reader allows";
        case MagImageFault::section_outside: return "a section begins past the end of the file";
        case MagImageFault::flag_a_cut: return "the flag A bits run out";
        case MagImageFault::flag_b_cut: return "the flag B bytes run out";
        case MagImageFault::pixels_cut: return "the pixel data runs out";
        case MagImageFault::off_screen: return "the picture does not lie on the 640 x 400 screen";
    }
    return "unknown fault";
}

std::string with_commas(uint64_t n) {
    std::string digits = std::to_string(n), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

}  // namespace planox
