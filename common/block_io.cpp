#include "common/block_io.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace planox {

// Both loops advance by a whole piece whatever one call transferred; a short transfer shows only
// in the total, which the caller compares with the count.
int64_t read_block(int fd, uint8_t* dst, uint32_t count) {
    int64_t total = 0;
    for (uint32_t done = 0; done < count; done += std::min(BLOCK_PIECE, count - done)) {
        uint32_t piece = std::min(BLOCK_PIECE, count - done);
        ssize_t got;
        do got = ::read(fd, dst + done, piece);
        while (got < 0 && errno == EINTR);
        if (got < 0) return -1;
        total += got;
    }
    return total;
}

int64_t write_block(int fd, const uint8_t* src, uint32_t count) {
    int64_t total = 0;
    for (uint32_t done = 0; done < count; done += std::min(BLOCK_PIECE, count - done)) {
        uint32_t piece = std::min(BLOCK_PIECE, count - done);
        ssize_t put;
        do put = ::write(fd, src + done, piece);
        while (put < 0 && errno == EINTR);
        if (put < 0) return -1;
        total += put;
    }
    return total;
}

}  // namespace planox
