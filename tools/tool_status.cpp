#include "tools/tool_status.h"

#include <cstdio>

namespace planox::tools {

int report(int status, const std::string& message) {
    std::fflush(stdout);
    std::fprintf(stderr, "zr7: %s\n", message.c_str());
    return status;
}

}  // namespace planox::tools
