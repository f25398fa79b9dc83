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
    const ContainerSourceStatus status = read_container_source(std::move(file), source);
    const int error = errno;  // fstat's reason, before building the message can change it
    if (status == ContainerSourceStatus::ok) return STATUS_OK;
    std::string message = path + ": " + container_source_status_text(status);
    if (status == ContainerSourceStatus::cannot_size) message += std::string(": ") + std::strerror(error);
    return report(STATUS_FILE, message);
}

}  // namespace planox::tools
