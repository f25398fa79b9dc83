#include "tools/make_directory.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace planox::tools {

bool make_directory(const std::string& dir, std::string& error) {
    if (mkdir(dir.c_str(), 0777) == 0 || errno == EEXIST) {
        struct stat st{};
        if (stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
        error = "exists and is not a directory";
        return false;
    }
    error = std::strerror(errno);
    return false;
}

}  // namespace planox::tools
