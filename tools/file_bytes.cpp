#include "tools/file_bytes.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "common/input_file.h"

namespace planox::tools {

namespace {

constexpr size_t READ_PIECE_BYTES = 65536;

}  // namespace

std::optional<std::vector<uint8_t>> read_file_bytes(const std::string& path, std::string& error) {
    FileHandle file = open_input(path);
    if (!file.is_open()) {
        error = input_error_text(errno);
        return std::nullopt;
    }
    std::vector<uint8_t> bytes;
    uint8_t piece[READ_PIECE_BYTES];
    for (;;) {
        ssize_t got = ::read(file.fd(), piece, sizeof piece);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error = std::strerror(errno);
            return std::nullopt;
        }
        if (got == 0) return bytes;
        bytes.insert(bytes.end(), piece, piece + got);
    }
}

bool write_file_bytes(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        error = std::strerror(errno);
        return false;
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    int saved = errno;
    if (std::fclose(f) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (!ok) error = std::strerror(saved);
    return ok;
}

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
