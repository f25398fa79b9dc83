// The encoder against the cell-by-cell model of encoder_model.h on random images, masks, boxes
// and -H. A round trip alone would not tell: a group cut in two, a pattern carrying one plane too
// many or a pair run split elsewhere all still decode to the same screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "encoder/change_mask.h"
#include "tests/encoder/encoder_fixture.h"
#include "tests/encoder/encoder_model.h"

namespace planox::test {
namespace {

struct Random {
    std::mt19937 rng;
    int below(int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); }
    bool chance(int percent) { return below(100) < percent; }

    // Cells from a small palette in runs of random length, each also sometimes a copy of the cell
    // to its left (pair runs) or of the cell two lines up (interleaved columns), or with one plane
    // changed (patterns other than 0 and 15).
    void image(Scene& s, int colours) {
        std::vector<Cell> palette(static_cast<size_t>(colours));
        for (Cell& c : palette)
            for (uint8_t& b : c) b = static_cast<uint8_t>(rng());
        for (int x = 0; x < SCREEN_COLUMNS; ++x) {
            Cell c = palette[0];
            for (int y = 0; y < SCREEN_LINES; ++y) {
                const int roll = below(100);
                if (roll < 15) c = palette[static_cast<size_t>(below(colours))];
                else if (roll < 25) c[static_cast<size_t>(below(4))] ^= static_cast<uint8_t>(1 << below(8));
                Cell put = c;
                if (x > 0 && chance(40)) put = s.get(x - 1, y);
                else if (y > 1 && chance(15)) put = s.get(x, y - 2);
                s.set(x, y, put);
            }
        }
    }

    // Stretches of stored and left-out cells of random lengths, with both left-out values.
    void mask(Scene& s, int stored_percent) {
        for (int x = 0; x < SCREEN_COLUMNS; ++x) {
            for (int y = 0; y < SCREEN_LINES;) {
                const uint8_t value = chance(stored_percent) ? CELL_ENCODE : chance(50) ? CELL_OUTSIDE : CELL_KEEP;
                for (int n = 1 + below(chance(70) ? 4 : 60); n > 0 && y < SCREEN_LINES; --n, ++y)
                    s.mask_at(x, y) = value;
            }
        }
    }
};

// Encodes with both and compares.
void same_as_model(Scene& s, int x1, int y1, int x2, int y2, bool fast) {
    const std::vector<uint8_t> expected = model_stream(s, x1, y1, x2, y2, fast);
    const std::vector<uint8_t> got = s.encode(x1, y1, x2, y2, fast);
    EXPECT_EQ(got.size(), expected.size());
    if (got != expected) {
        const auto at = std::mismatch(got.begin(), got.end(), expected.begin(), expected.end());
        ADD_FAILURE() << "streams differ from byte " << (at.first - got.begin());
    }
}

TEST(EncoderModel, StreamsMatchTheCellByCellRules) {
    Random r{std::mt19937(2718)};
    for (int i = 0; i < 240; ++i) {
        Scene s;
        r.image(s, 2 + r.below(6));
        if (r.chance(20)) s.fill_mask(CELL_ENCODE);
        else r.mask(s, 30 + r.below(70));
        int x1 = r.below(80), x2 = r.below(80), y1 = r.below(400), y2 = r.below(400);
        switch (r.below(5)) {
            case 0: x1 = 0, x2 = 79, y1 = 0, y2 = 399; break;
            case 1: y2 = std::min(y1 + r.below(2), SCREEN_LINES - 1); break;  // one or two lines
            default: break;
        }
        const bool fast = r.chance(50);
        SCOPED_TRACE(testing::Message() << "case " << i << " box " << x1 << "," << y1 << "-" << x2 << "," << y2
                                        << " fast " << fast);
        same_as_model(s, x1, y1, x2, y2, fast);
        if (testing::Test::HasFailure()) return;
    }
}

}  // namespace
}  // namespace planox::test
