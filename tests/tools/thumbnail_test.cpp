// zr7 thumbnail against the picture render and mag draw, averaged down here by area.
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <png.h>
#include <random>

#include "tests/support/mag_fixtures.h"
#include "tests/tools/tool_fixtures.h"

namespace planox::test {
namespace {

namespace fs = std::filesystem;

// Each output pixel the mean of the source over the rectangle it covers, source pixels weighted
// by the area they share with it.
std::vector<uint8_t> area_mean(const PngFile& source, uint32_t width, uint32_t height) {
    const std::vector<uint8_t> rgb = rgb_pixels(source);
    const double sx = double(source.width) / width, sy = double(source.height) / height;
    std::vector<uint8_t> out;
    for (uint32_t oy = 0; oy < height; ++oy)
        for (uint32_t ox = 0; ox < width; ++ox) {
            double sum[3] = {0, 0, 0};
            const double x0 = ox * sx, x1 = x0 + sx, y0 = oy * sy, y1 = y0 + sy;
            for (uint32_t y = uint32_t(y0); y < source.height && y < y1; ++y)
                for (uint32_t x = uint32_t(x0); x < source.width && x < x1; ++x) {
                    double area = (std::min(x + 1.0, x1) - std::max(double(x), x0)) *
                                  (std::min(y + 1.0, y1) - std::max(double(y), y0));
                    for (int c = 0; c < 3; ++c) sum[c] += area * rgb[(size_t(y) * source.width + x) * 3 + c];
                }
            for (int c = 0; c < 3; ++c) out.push_back(uint8_t(std::lround(sum[c] / (sx * sy))));
        }
    return out;
}

void expect_near(const PngFile& thumb, const std::vector<uint8_t>& expected, const std::string& what) {
    ASSERT_EQ(thumb.colour_type, PNG_COLOR_TYPE_RGB) << what;
    ASSERT_EQ(thumb.pixels.size(), expected.size()) << what;
    int wrong = 0;
    for (size_t i = 0; i < expected.size(); ++i)
        if (std::abs(int(thumb.pixels[i]) - int(expected[i])) > 1 && ++wrong <= 3)
            ADD_FAILURE() << what << ": sample " << i << " is " << int(thumb.pixels[i]) << ", expected "
                          << int(expected[i]);
    EXPECT_EQ(wrong, 0) << what;
}

TEST(Thumbnail, AveragesWhatRenderAndMagDraw) {
    TempDir dir;
    std::mt19937 rng(21);
    MagPicture picture = random_picture(rng, 40, 24, 400, 240, 90);
    for (size_t i = 0; i < picture.palette.size(); ++i) picture.palette[i] = uint8_t(rng() % 16);
    write_mag_file(dir / "pic.mag", picture);
    MagPicture low = picture;
    low.mode = 0x01;  // 200 lines: shown at twice the height
    low.y = 10;
    low.height = 150;
    low.pixels.resize(size_t(low.width) * low.height);
    write_mag_file(dir / "low.mag", low);
    RunOptions in_dir;
    in_dir.cwd = dir.path();
    ASSERT_EQ(run_planox({"t", "pic"}, in_dir).status, 0);
    ASSERT_EQ(run_planox({"-R", "t", "pic"}, in_dir).status, 0);
    // Saved under a name without an extension: the first bytes decide what the file is.
    fs::copy_file(dir / "pic.mag", dir / "picture");

    struct Case {
        std::string in;
        std::vector<std::string> draw;  // the zr7 command that draws the full-size picture
        std::string size;
        uint32_t width, height;
    } cases[] = {
        {"t.zr7", {"render", "t.zr7"}, "128", 128, 80},
        {"t.zr7", {"render", "t.zr7"}, "100", 100, 63},  // 62.5 lines: edges covered in part
        {"picture", {"mag", "pic.mag"}, "128", 128, 80},
        {"low.mag", {"mag", "low.mag", "--aspect"}, "128", 128, 80},
        {"low.mag", {"mag", "low.mag", "--aspect"}, "700", 700, 438},  // larger than the picture
    };
    for (const Case& c : cases) {
        std::string what = c.in + " at " + c.size;
        std::vector<std::string> draw = c.draw;
        draw.insert(draw.begin() + 2, "full.png");
        ASSERT_EQ(run_zr7(draw, dir.path()).status, 0) << what;
        RunResult r = run_zr7({"thumbnail", "-s", c.size, c.in, "thumb.png"}, dir.path());
        ASSERT_EQ(r.status, 0) << what << ": " << r.err;
        PngFile thumb = read_png(dir / "thumb.png");
        ASSERT_EQ(thumb.width, c.width) << what;
        ASSERT_EQ(thumb.height, c.height) << what;
        expect_near(thumb, area_mean(read_png(dir / "full.png"), c.width, c.height), what);
    }
}

// --palette and --mag as render takes them; a container without palette entries is shown in the
// colours of the MAG file its first image came from when that lies beside it, else in grey.
TEST(Thumbnail, ColoursAsRenderChoosesThemAndTheMagFileBesideABareContainer) {
    TempDir dir;
    std::mt19937 rng(30);
    MagPicture picture = random_picture(rng, 40, 24, 400, 240, 90);
    for (size_t i = 0; i < picture.palette.size(); ++i) picture.palette[i] = uint8_t(rng() % 16);
    write_mag_file(dir / "pic.mag", picture);
    for (size_t i = 0; i < picture.palette.size(); ++i) picture.palette[i] = uint8_t(rng() % 16);
    write_mag_file(dir / "other.mag", picture);
    RunOptions in_dir;
    in_dir.cwd = dir.path();
    ASSERT_EQ(run_planox({"bare", "pic"}, in_dir).status, 0);
    ASSERT_EQ(run_planox({"t", "pic"}, in_dir).status, 0);
    ASSERT_EQ(run_planox({"-R", "t", "other"}, in_dir).status, 0);
    fs::create_directory(dir / "away");
    fs::copy_file(dir / "bare.zr7", dir / "away/bare.zr7");
    struct Case {
        std::vector<std::string> thumbnail, render;  // options, container first
    } cases[] = {
        {{"bare.zr7"}, {"bare.zr7", "--mag", "pic.mag"}},
        {{"away/bare.zr7"}, {"bare.zr7"}},  // no MAG file beside it: the grey ramp
        {{"--mag", "other.mag", "bare.zr7"}, {"bare.zr7", "--mag", "other.mag"}},
        {{"--palette", "2", "t.zr7"}, {"t.zr7", "--palette", "2"}},
        {{"--mag", "pic.mag", "t.zr7"}, {"t.zr7", "--mag", "pic.mag"}},
        // Values joined by "=", as every command takes them.
        {{"--palette=2", "t.zr7"}, {"t.zr7", "--palette", "2"}},
        {{"--mag=other.mag", "bare.zr7"}, {"bare.zr7", "--mag", "other.mag"}},
    };
    for (const Case& c : cases) {
        const std::string what = c.thumbnail.back() + " " + c.thumbnail.front();
        std::vector<std::string> render{"render", c.render[0], "full.png"};
        render.insert(render.end(), c.render.begin() + 1, c.render.end());
        ASSERT_EQ(run_zr7(render, dir.path()).status, 0) << what;
        std::vector<std::string> thumbnail{"thumbnail"};
        thumbnail.insert(thumbnail.end(), c.thumbnail.begin(), c.thumbnail.end());
        thumbnail.push_back("thumb.png");
        RunResult r = run_zr7(thumbnail, dir.path());
        ASSERT_EQ(r.status, 0) << what << ": " << r.err;
        expect_near(read_png(dir / "thumb.png"), area_mean(read_png(dir / "full.png"), 128, 80), what);
    }
    // A MAG picture in other colours; --palette is a container's.
    ASSERT_EQ(run_zr7({"thumbnail", "--mag", "other.mag", "pic.mag", "thumb.png"}, dir.path()).status, 0);
    ASSERT_EQ(run_zr7({"thumbnail", "other.mag", "other_thumb.png"}, dir.path()).status, 0);
    EXPECT_EQ(read_file(dir / "thumb.png"), read_file(dir / "other_thumb.png"));
    RunResult r = run_zr7({"thumbnail", "--palette", "1", "pic.mag", "thumb.png"}, dir.path());
    EXPECT_EQ(r.status, 2) << r.err;
    r = run_zr7({"thumbnail", "--palette", "1", "t.zr7", "thumb.png"}, dir.path());
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("entry 1 is not a palette entry"), std::string::npos) << r.err;
}

TEST(Thumbnail, RefusesWhatItCannotDraw) {
    TempDir dir;
    write_file(dir / "text.zr7", std::string("neither kind of file"));
    std::vector<uint8_t> cut = container_header("me") + image_entry(1, "a", {0x00, 0x00});
    cut.pop_back();  // an append that did not finish
    write_file(dir / "cut.zr7", cut);
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string says;
    } cases[] = {
        {{"text.zr7", "o.png"}, 1, "neither a ZR7 container nor a MAG file"},
        {{"cut.zr7", "o.png"}, 1, "truncated"},
        {{"missing.zr7", "o.png"}, 3, "missing.zr7"},
        {{"-s", "0", "text.zr7", "o.png"}, 2, "-s takes a number"},
        {{"text.zr7", "text.zr7"}, 2, "not written over"},
        {{"text.zr7", "o.jpg"}, 2, "must end in .png"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"thumbnail"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult r = run_zr7(args, dir.path());
        EXPECT_EQ(r.status, c.status) << c.args[0] << ": " << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(dir / "o.png")) << c.args[0];
    }
}

}  // namespace
}  // namespace planox::test
