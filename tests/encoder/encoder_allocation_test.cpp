// The encoder obtains no memory: both trials go straight into the caller's output block.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "tests/encoder/encoder_fixture.h"

namespace {
// Counts calls from the whole program, gtest's included, so the test compares two readings instead
// of expecting zero.
std::atomic<long> allocations{0};
}

void* operator new(std::size_t n) {
    ++allocations;
    // malloc(0) may return null, which would pass for a failure here, so a request for 0 bytes
    // asks for 1.
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace planox::test {
namespace {

TEST(EncodeImage, ObtainsNoMemory) {
    Scene s;
    for (int x = 0; x < SCREEN_COLUMNS; ++x)
        for (int y = 0; y < SCREEN_LINES; ++y) s.set(x, y, {uint8_t(y / 7), uint8_t(x / 3), uint8_t(y % 3), 0});
    s.fill_mask(CELL_ENCODE);
    // Read only after the scene has obtained its own vectors.
    const long before = allocations.load();
    const uint16_t n = encode_image(s.output, s.view(), s.change_mask(), 0, 0, 79, 399, true);
    const long after = allocations.load();
    EXPECT_GT(n, 3);
    EXPECT_EQ(after, before);
}

}  // namespace
}  // namespace planox::test
