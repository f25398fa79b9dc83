// Placeholders until this folder's functions are written: each aborts, so nothing can pass by them.
// Remove a function here when its real definition lands; remove the file when it is empty.
#include <cstdio>
#include <cstdlib>

#include "container/palette_entry.h"

namespace planox {
Result palette_job(const std::string&, const std::string&, const std::string&, int16_t, int16_t, int16_t) { std::fputs("not built yet\\n", stderr); std::abort(); }
Result read_palette(Palette&, const std::string&, std::string&) { std::fputs("not built yet\\n", stderr); std::abort(); }
Result write_palette_entry(const std::string&, const std::string&, const Palette&) { std::fputs("not built yet\\n", stderr); std::abort(); }
}  // namespace planox
