#include "tools/tool_status.h"

#include <cstdio>

#include "common/text_encoding.h"

namespace planox::tools {

int report(int status, const std::string& message) {
    std::fflush(stdout);
    // Messages name files: a control byte in a name must not reach the console raw.
    std::fprintf(stderr, "zr7: %s\n", escape_controls(message).c_str());
    return status;
}

}  // namespace planox::tools
