// The I/O floor of a batch of jobs: the same opens, reads, appends and closes as planox makes,
// with no decoding and no encoding. bench/batch.sh times it beside planox on the same files.
//
//   io_floor CONTAINER PLAN
//
// Every line of PLAN is one job: the number of bytes the job appends, then the files it reads,
//   "30519 title.mag"   "1230 title2.mag title.mag"
// Per job: the container's 40-byte header is read (open, read, close); each file is opened, its
// size learnt with a seek to the end, read whole into a block of its size, and closed; then the
// container is opened for appending, the bytes are written in one write (plus pieces of 32,768
// bytes beyond the first), and it is closed.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/block_io.h"

namespace {

constexpr size_t HEADER_BYTES = 40;
// Whole blocks in 32,768-byte pieces through planox's own block I/O, so the floor makes the same
// system calls a job does.
bool read_all(int fd, uint8_t* to, size_t count) {
    return planox::read_block(fd, to, static_cast<uint32_t>(count)) == static_cast<int64_t>(count);
}

bool write_all(int fd, const uint8_t* from, size_t count) {
    return planox::write_block(fd, from, static_cast<uint32_t>(count)) == static_cast<int64_t>(count);
}

bool read_header(const char* container) {
    int fd = ::open(container, O_RDONLY);
    if (fd < 0) {
        fd = ::open(container, O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0) return false;
        const uint8_t header[HEADER_BYTES] = {'Z', 'R', '7'};
        const bool ok = write_all(fd, header, HEADER_BYTES);
        return ::close(fd) == 0 && ok;
    }
    uint8_t header[HEADER_BYTES];
    const bool ok = ::read(fd, header, HEADER_BYTES) >= 0;
    ::close(fd);
    return ok;
}

bool read_file(const std::string& name) {
    const int fd = ::open(name.c_str(), O_RDONLY);
    if (fd < 0) return false;
    const off_t size = ::lseek(fd, 0, SEEK_END);
    bool ok = size >= 0 && ::lseek(fd, 0, SEEK_SET) == 0;
    if (ok) {
        std::unique_ptr<uint8_t[]> block(new uint8_t[static_cast<size_t>(size) + 1]);
        ok = read_all(fd, block.get(), static_cast<size_t>(size));
    }
    ::close(fd);
    return ok;
}

bool append(const char* container, const std::vector<uint8_t>& bytes, size_t count) {
    const int fd = ::open(container, O_WRONLY | O_APPEND);
    if (fd < 0) return false;
    const bool ok = write_all(fd, bytes.data(), count);
    return ::close(fd) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: io_floor CONTAINER PLAN\n");
        return 2;
    }
    const char* container = argv[1];
    std::ifstream plan(argv[2]);
    if (!plan) {
        std::fprintf(stderr, "io_floor: cannot read %s\n", argv[2]);
        return 2;
    }
    std::vector<uint8_t> entry(1 << 17, 0xA5);  // larger than any entry (a stream is below 64 KB)
    std::string line;
    int line_number = 0;
    while (std::getline(plan, line)) {
        ++line_number;
        std::istringstream words(line);
        size_t bytes = 0;
        if (!(words >> bytes)) continue;
        if (bytes > entry.size()) {
            std::fprintf(stderr, "io_floor: line %d: %zu bytes is more than an entry holds\n", line_number, bytes);
            return 2;
        }
        if (!read_header(container)) {
            std::fprintf(stderr, "io_floor: cannot open %s\n", container);
            return 3;
        }
        std::string name;
        while (words >> name) {
            if (!read_file(name)) {
                std::fprintf(stderr, "io_floor: line %d: cannot read %s\n", line_number, name.c_str());
                return 3;
            }
        }
        if (!append(container, entry, bytes)) {
            std::fprintf(stderr, "io_floor: cannot append to %s\n", container);
            return 3;
        }
    }
    return 0;
}
