// Property: replaying any encoded stream stores exactly the selected cells of the box with the
// image's bytes, plus only those cells of column x2 + 1 that pair runs covered; nothing else.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "encoder/change_mask.h"
#include "encoder/image_encoder.h"
#include "encoder/stream_codes.h"
#include "encoder/stream_reader.h"
#include "tests/encoder/encoder_fixture.h"
#include "tests/encoder/encoder_model.h"

namespace planox::test {
namespace {

constexpr uint8_t SENTINEL = 0xC6;

struct Generator {
    std::mt19937 rng;
    explicit Generator(uint32_t seed) : rng(seed) {}
    int below(int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); }
    bool chance(int percent) { return below(100) < percent; }
    Cell random_cell() { return {uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), uint8_t(rng())}; }

    // Runs of a few values; neighbouring columns often repeat each other, which makes pair runs.
    void blocks(Scene& s) {
        const Cell palette[3] = {random_cell(), random_cell(), random_cell()};
        for (int x = 0; x < SCREEN_COLUMNS; ++x) {
            const bool copy = x > 0 && chance(60);
            for (int y = 0; y < SCREEN_LINES;) {
                const int len = 1 + below(60);
                const Cell c = palette[below(3)];
                for (int i = 0; i < len && y < SCREEN_LINES; ++i, ++y) {
                    s.set(x, y, copy && !chance(3) ? s.get(x - 1, y) : c);
                }
            }
        }
    }
    // Each cell changes a random set of planes from the one above.
    void planes(Scene& s) {
        for (int x = 0; x < SCREEN_COLUMNS; ++x) {
            Cell c = random_cell();
            for (int y = 0; y < SCREEN_LINES; ++y) {
                for (uint8_t& b : c)
                    if (chance(12)) b = uint8_t(rng());
                s.set(x, y, c);
            }
        }
    }
    void noise(Scene& s) {
        for (uint8_t& b : s.image) b = uint8_t(rng());
    }

    void random_area(ChangeMask mask) {
        mark_save_area(mask, below(40), below(200), 40 + below(40), 200 + below(200));
    }
    void fill_mask(Scene& s) {
        switch (below(4)) {
            case 0: s.fill_mask(CELL_ENCODE); break;
            case 1:  // any mix of the three values
                for (uint8_t& m : s.mask) m = chance(50) ? CELL_ENCODE : chance(50) ? CELL_OUTSIDE : CELL_KEEP;
                break;
            case 2: {  // a difference job: cells changed against a reference, then save areas
                Scene reference;
                reference.image = s.image;
                for (int i = 0; i < 30; ++i) {
                    const int x = below(80), y = below(400), h = 1 + below(80);
                    for (int j = y; j < std::min(y + h, SCREEN_LINES); ++j) reference.set(x, j, random_cell());
                }
                const bool areas = chance(50);
                s.fill_mask(CELL_KEEP);
                mark_differences(s.change_mask(), s.view(), reference.view(), CELL_COUNT,
                                 areas ? CELL_OUTSIDE : CELL_ENCODE);
                if (areas)
                    for (int i = 1 + below(3); i > 0; --i) random_area(s.change_mask());
                break;
            }
            default:  // an image job with save areas
                s.fill_mask(CELL_OUTSIDE);
                for (int i = 1 + below(3); i > 0; --i) random_area(s.change_mask());
        }
    }
};

// Encodes and replays; returns false when the encoder reported the size limit.
bool check_round_trip(Scene& s, int x1, int y1, int x2, int y2, bool fast) {
    const std::vector<uint8_t> selected = s.mask;
    const uint16_t n = encode_image(s.output, s.view(), s.change_mask(), x1, y1, x2, y2, fast);
    if (n == 0) return false;
    EXPECT_GE(n, 3);
    EXPECT_LE(n, STREAM_LIMIT);

    Scene replayed;
    std::fill(replayed.image.begin(), replayed.image.end(), SENTINEL);
    std::vector<uint8_t> stored(CELL_COUNT);
    const std::span<const uint8_t> stream(s.output.data(), n);
    const StreamReplay r = decode_stream(stream, replayed.screen(), stored);
    EXPECT_EQ(r.status, StreamStatus::ok) << stream_status_text(r.status) << " at " << r.offset;
    EXPECT_EQ(r.end, n);

    const int bx1 = std::min(x1, x2), bx2 = std::max(x1, x2), by1 = std::min(y1, y2), by2 = std::max(y1, y2);
    const bool right_of_box_pairs = fast && bx2 % 2 == 0;
    int wrong = 0;
    for (int x = 0; x < SCREEN_COLUMNS; ++x) {
        for (int y = 0; y < SCREEN_LINES; ++y) {
            const size_t i = cell_number(x, y);
            const bool in_lines = y >= by1 && y <= by2;
            const bool wanted = x >= bx1 && x <= bx2 && in_lines && selected[i] == CELL_ENCODE;
            const bool may_pair = right_of_box_pairs && x == bx2 + 1 && in_lines && selected[i] == CELL_ENCODE;
            const Cell expected = stored[i] ? s.get(x, y) : Cell{SENTINEL, SENTINEL, SENTINEL, SENTINEL};
            const bool ok = (wanted ? stored[i] == 1 : (stored[i] == 0 || may_pair)) && replayed.get(x, y) == expected;
            if (!ok && ++wrong <= 5) ADD_FAILURE() << "cell (" << x << ", " << y << ") stored " << int(stored[i]);
        }
    }
    // Every cell is stored once: a pair run's right-hand cells are left out of the next column.
    EXPECT_EQ(r.cells_stored, static_cast<uint32_t>(std::count(stored.begin(), stored.end(), 1)));
    return true;
}

TEST(EncoderRoundTrip, RandomImagesMasksAndBoxes) {
    Generator g(0x5EED);
    for (int i = 0; i < 160; ++i) {
        Scene s;
        const int style = g.below(3);
        if (style == 0) g.blocks(s);
        else if (style == 1) g.planes(s);
        else g.noise(s);
        g.fill_mask(s);
        int x1 = g.below(80), x2 = g.below(80), y1 = g.below(400), y2 = g.below(400);
        if (g.chance(20)) {
            x1 = 0, x2 = 79, y1 = 0, y2 = 399;
        }
        // Changing content needs a narrower box to stay inside the limit.
        if (style == 1) x2 = std::clamp(x1 + (x2 % 60) - 30, 0, 79);
        if (style == 2) x2 = std::clamp(x1 + (x2 % 30) - 15, 0, 79);
        const bool fast = g.chance(50);
        SCOPED_TRACE(testing::Message() << "case " << i << " style " << style << " box " << x1 << "," << y1 << "-" << x2
                                        << "," << y2 << " fast " << fast);
        EXPECT_TRUE(check_round_trip(s, x1, y1, x2, y2, fast));
        if (testing::Test::HasFailure()) return;
    }
}

// Full-height noise over 34 to 46 columns lands on both sides of the limit: streams that fit must
// replay exactly and be the model's; the others are refused, as by the model.
TEST(EncoderRoundTrip, NoiseNearTheSizeLimit) {
    Generator g(77);
    int fitted = 0, refused = 0;
    for (int i = 0; i < 14; ++i) {
        Scene s;
        g.noise(s);
        s.fill_mask(CELL_ENCODE);
        const int width = 34 + g.below(13);
        const int x1 = g.below(80 - width);
        const bool fast = g.chance(50);
        SCOPED_TRACE(testing::Message() << "width " << width << " from " << x1 << " fast " << fast);
        // Near the limit the encoder tests its room code by code: it must also refuse exactly
        // where the cell-by-cell model passes the limit, and agree with it where it does not.
        const std::vector<uint8_t> expected = model_stream(s, x1 + width - 1, 399, x1, 0, fast);
        const bool fits = check_round_trip(s, x1 + width - 1, 399, x1, 0, fast);
        EXPECT_EQ(fits, !expected.empty());
        if (fits) {
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), s.output.begin()));
            ++fitted;
        } else {
            ++refused;
        }
        if (testing::Test::HasFailure()) return;
    }
    EXPECT_GT(fitted, 0);
    EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace planox::test
