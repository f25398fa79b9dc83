// The screen a container shows after its last entry, as zr7 render draws it.
#pragma once

#include <string>

#include "tools/png_io.h"

namespace planox::tools {

struct ContainerScreen {
    int status = 0;     // a zr7 exit status
    std::string error;  // the message for a status other than STATUS_OK, unless already reported
    IndexedImage picture;
};

// Replays every entry of the container at `path` (already formed and found); a damaged entry
// refuses the container, as zr7 render without --entry does.
ContainerScreen last_container_screen(const std::string& path);

}  // namespace planox::tools
