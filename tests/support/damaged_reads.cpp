#include "tests/support/damaged_reads.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace planox::test {

DamagedReads expect_refused_keeping_lines(PictureReader reader, const std::vector<uint8_t>& damaged,
                                          const MagImage& whole) {
    DamagedReads reads{reader(damaged, {}), reader(damaged, {.partial = true})};
    const MagImageRead& strict = reads.strict;
    const MagImageRead& partial = reads.partial;
    EXPECT_NE(strict.fault, MagImageFault::none);
    EXPECT_LE(strict.fault_at, damaged.size());
    EXPECT_TRUE(strict.picture.pixels.empty());
    EXPECT_EQ(partial.fault, strict.fault);
    EXPECT_EQ(partial.fault_at, strict.fault_at);
    if (partial.picture.pixels.empty()) return reads;
    EXPECT_EQ(partial.picture.pixels.size(), whole.pixels.size());
    const size_t kept = size_t{partial.picture.whole_lines} * whole.facts.width;
    if (partial.picture.whole_lines > whole.facts.height || kept > partial.picture.pixels.size()) {
        ADD_FAILURE() << "a damaged read keeps " << partial.picture.whole_lines << " whole lines of "
                      << whole.facts.height;
        return reads;
    }
    EXPECT_TRUE(std::equal(whole.pixels.begin(), whole.pixels.begin() + static_cast<ptrdiff_t>(kept),
                           partial.picture.pixels.begin()));
    return reads;
}

}  // namespace planox::test
