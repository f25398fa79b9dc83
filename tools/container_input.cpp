#include "tools/container_input.h"

#include <cerrno>
#include <cstring>

#include "common/input_file.h"
#include "tools/tool_status.h"

namespace planox::tools {

int open_container_source(const std::string& path, ContainerSource& source) {
    FileHandle file = open_input(path);
    if (!file.is_open())
        return report(STATUS_FILE, path + ": cannot read: " + input_error_text(errno));
    switch (read_container_source(std::move(file), source)) {
    case ContainerSourceStatus::ok: return STATUS_OK;
    case ContainerSourceStatus::cannot_size: return report(STATUS_FILE, path + ": cannot read: " + std::strerror(errno));
    case ContainerSourceStatus::header_unreadable: break;
    }
    return report(STATUS_FILE, path + ": cannot read its header");
}

}  // namespace planox::tools
