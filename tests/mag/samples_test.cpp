// The committed sample files are what their names promise.
#include <gtest/gtest.h>

#include "driver/mag_load.h"
#include "mag/mag_reader.h"
#include "tests/support/mag_fixtures.h"
#include "tests/support/run_program.h"

namespace planox {
namespace {

using test::as_const_image;
using test::as_image;

std::string sample(const std::string& name) { return std::string(PLANOX_SOURCE_DIR) + "/samples/" + name; }

std::vector<uint8_t> load(const std::string& first, const std::string& second = "") {
    std::vector<uint8_t> image(IMAGE_BYTES);
    EXPECT_EQ(load_mag(as_image(image), first.empty() ? "" : sample(first), second.empty() ? "" : sample(second)),
              RESULT_OK)
        << first << " " << second;
    return image;
}

int colour(const std::vector<uint8_t>& image, int x, int y) { return test::planar_colour(as_const_image(image), x, y); }

TEST(Samples, TitleTwoDiffersOnlyInsideItsChangedRegion) {
    std::vector<uint8_t> a = load("title.mag"), b = load("title2.mag");
    int inside = 0, outside = 0, colours_used = 0;
    bool used[16] = {};
    for (int y = 0; y < SCREEN_LINES; ++y)
        for (int x = 0; x < SCREEN_WIDTH; ++x) {
            used[colour(a, x, y)] = true;
            if (colour(a, x, y) == colour(b, x, y)) continue;
            (x >= 390 && x < 530 && y >= 260 && y < 370 ? inside : outside)++;
        }
    for (bool u : used) colours_used += u;
    EXPECT_GT(inside, 5000);
    EXPECT_EQ(outside, 0);
    EXPECT_GE(colours_used, 10);
}

TEST(Samples, SpriteLiesInItsRectangleOffTheOrigin) {
    std::vector<uint8_t> image = load("sprite.mag");
    int inside = 0, outside = 0;
    for (int y = 0; y < SCREEN_LINES; ++y)
        for (int x = 0; x < SCREEN_WIDTH; ++x)
            if (colour(image, x, y) != 0) (x >= 200 && x < 328 && y >= 120 && y < 216 ? inside : outside)++;
    EXPECT_GT(inside, 1000);
    EXPECT_EQ(outside, 0);
}

TEST(Samples, LowAndHighMakeOneSixteenColourPicture) {
    std::vector<uint8_t> low = load("low.mag"), both = load("low.mag", "high.mag");
    bool used[16] = {};
    int low_bits_kept = 0;
    for (int y = 0; y < SCREEN_LINES; ++y)
        for (int x = 0; x < SCREEN_WIDTH; ++x) {
            ASSERT_LE(colour(low, x, y), 3);
            used[colour(both, x, y)] = true;
            low_bits_kept += (colour(both, x, y) & 3) == colour(low, x, y);
        }
    EXPECT_EQ(low_bits_kept, SCREEN_WIDTH * SCREEN_LINES);
    for (int c = 0; c < 16; ++c) EXPECT_TRUE(used[c]) << c;
}

TEST(Samples, FlatScreenAndPaletteFile) {
    std::vector<uint8_t> image = load("flat.mag");
    EXPECT_EQ(colour(image, 0, 0), colour(image, 639, 0));
    EXPECT_NE(colour(image, 100, 100), colour(image, 0, 0));
    EXPECT_LT(test::read_file(sample("flat.mag")).size(), 8000u);
    EXPECT_EQ(test::read_file(sample("pal.rgb")).size(), 48u);
}

}  // namespace
}  // namespace planox
