// Program start: the arguments in, the exit status out.
#include "driver/command_line.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

// Every job of a batch obtains and releases the same few image-sized blocks. By default the C
// library hands blocks of this size back to the kernel when they are freed, so each job would
// fault in and zero fresh pages again; a batch keeps them instead (a few hundred KiB).
constexpr int KEEP_FREED_BYTES = 16 << 20;

void keep_freed_memory() {
#ifdef __GLIBC__
    mallopt(M_MMAP_THRESHOLD, KEEP_FREED_BYTES);
    mallopt(M_TRIM_THRESHOLD, KEEP_FREED_BYTES);
#endif
}

}  // namespace

int main(int argc, char** argv) {
    keep_freed_memory();
    return planox::program_start(argc, argv);
}
