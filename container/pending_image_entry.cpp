// Placeholders until this folder's functions are written: each aborts, so nothing can pass by them.
// Remove a function here when its real definition lands; remove the file when it is empty.
#include <cstdio>
#include <cstdlib>

#include "container/image_entry.h"

namespace planox {
NameField reference_description(const std::vector<std::string>&) { std::fputs("not built yet\\n", stderr); std::abort(); }
Result write_image_entry(const std::string&, const std::string&, const std::vector<std::string>&, std::span<const uint8_t>, uint16_t, uint16_t, uint16_t, uint16_t, bool) { std::fputs("not built yet\\n", stderr); std::abort(); }
}  // namespace planox
