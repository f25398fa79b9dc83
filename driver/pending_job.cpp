// Placeholders until this folder's functions are written: each aborts, so nothing can pass by them.
// Remove a function here when its real definition lands; remove the file when it is empty.
#include <cstdio>
#include <cstdlib>

#include "driver/file_names.h"
#include "driver/job.h"

namespace planox {
Result run_job(std::string&, std::string&, int) { std::fputs("not built yet\\n", stderr); std::abort(); }
void show_usage() { std::fputs("not built yet\\n", stderr); std::abort(); }
std::string form_file_names(char*, std::string_view, std::string*) { std::fputs("not built yet\\n", stderr); std::abort(); }
std::string with_default_extension(std::string, std::string_view) { std::fputs("not built yet\\n", stderr); std::abort(); }
}  // namespace planox
