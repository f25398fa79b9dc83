// Opening the container a zr7 command inspects, with its error reported.
#pragma once

#include <string>

#include "inspect/container_source.h"

namespace planox::tools {

// Opens a regular file for inspection and reads its header. STATUS_OK, or the status of the error
// it has reported (STATUS_FILE).
int open_container_source(const std::string& path, ContainerSource& source);

}  // namespace planox::tools
