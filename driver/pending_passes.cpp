// Placeholders until this folder's functions are written: each aborts, so nothing can pass by them.
// Remove a function here when its real definition lands; remove the file when it is empty.
#include <cstdio>
#include <cstdlib>

#include "driver/image_passes.h"
#include "driver/save_areas.h"

namespace planox {
Result run_image_passes(const std::string&, JobOptions&, const std::string&, const std::string&) { std::fputs("not built yet\\n", stderr); std::abort(); }
}  // namespace planox
