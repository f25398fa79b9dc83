// Placeholders until this folder's functions are written: each aborts, so nothing can pass by them.
// Remove a function here when its real definition lands; remove the file when it is empty.
#include <cstdio>
#include <cstdlib>

#include "container/container_file.h"

namespace planox {
Result ensure_container(const std::string&) { std::fputs("not built yet\\n", stderr); std::abort(); }
ContainerWalk walk_container(std::span<const uint8_t>) { std::fputs("not built yet\\n", stderr); std::abort(); }
const char* walk_status_text(WalkStatus) { std::fputs("not built yet\\n", stderr); std::abort(); }
}  // namespace planox
