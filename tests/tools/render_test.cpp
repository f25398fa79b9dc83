// zr7 render against what planox stored: the rendered PNG must show the pictures' own pixels.
#include <functional>
#include <gtest/gtest.h>
#include <png.h>
#include <random>

#include "mag/mag_decoder.h"
#include "mag/mag_reader.h"
#include "tests/support/mag_fixtures.h"
#include "tests/tools/tool_fixtures.h"

namespace planox::test {
namespace {

namespace fs = std::filesystem;

constexpr int W = 640, H = 400;

// Every pixel of the 640 x 400 PNG at `path` must have the colour `expected` gives.
void expect_screen(const fs::path& path, const std::function<uint8_t(int, int)>& expected, const std::string& what) {
    PngFile png = read_png(path);
    ASSERT_EQ(png.colour_type, PNG_COLOR_TYPE_PALETTE) << what;
    ASSERT_EQ(png.bit_depth, 4) << what;
    ASSERT_EQ(png.width, static_cast<uint32_t>(W)) << what;
    ASSERT_EQ(png.height, static_cast<uint32_t>(H)) << what;
    int wrong = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            if (png.pixels[static_cast<size_t>(y) * W + x] != expected(x, y) && ++wrong <= 3)
                ADD_FAILURE() << what << ": pixel " << x << "," << y << " is " << int(png.pixels[y * W + x])
                              << ", expected " << int(expected(x, y));
    EXPECT_EQ(wrong, 0) << what;
}

void expect_mag_palette(const fs::path& path, const MagPicture& picture) {
    PngFile png = read_png(path);
    ASSERT_EQ(png.palette.size(), 16u);
    for (size_t k = 0; k < 16; ++k)
        EXPECT_EQ(png.palette[k], (Rgb8{level8(picture.palette[3 * k]), level8(picture.palette[3 * k + 1]),
                                        level8(picture.palette[3 * k + 2])}))
            << "colour " << k;
}

void planox_ok(const std::vector<std::string>& args, const fs::path& cwd) {
    RunOptions options;
    options.cwd = cwd;
    RunResult r = run_planox(args, options);
    ASSERT_EQ(r.status, 0) << r.err;
}

void check_ok(const fs::path& container) {
    RunResult r = run_zr7({"check", container});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
}

TEST(Render, ShowsEachPictureThatPlanoxStored) {
    struct Case {
        uint16_t x, y, width, height;
        bool fast;
    } cases[] = {
        {0, 0, 160, 100, false},
        {37, 50, 200, 120, false},   // not on a cell edge
        {37, 50, 200, 120, true},    // pair runs
        {600, 370, 96, 64, false},   // clipped at the right and bottom edges
        {0, 200, 640, 8, true},
    };
    std::mt19937 rng(7);
    for (const auto& c : cases) {
        TempDir dir;
        MagPicture picture = random_picture(rng, c.x, c.y, c.width, c.height, 85);
        write_mag_file(dir / "pic.mag", picture);
        std::vector<std::string> job{"t", "pic"};
        if (c.fast) job.insert(job.begin(), "-H");
        ASSERT_NO_FATAL_FAILURE(planox_ok(job, dir.path()));
        std::string what = "picture at " + std::to_string(c.x) + "," + std::to_string(c.y) + (c.fast ? " -H" : "");

        RunResult r = run_zr7({"render", dir / "t.zr7", dir / "out.png", "--mag", dir / "pic.mag"});
        ASSERT_EQ(r.status, 0) << r.err;
        expect_screen(dir / "out.png", [&](int x, int y) { return expected_colour(picture, x, y); }, what);
        expect_mag_palette(dir / "out.png", picture);
        check_ok(dir / "t.zr7");
    }
}

// --mag takes a MAG file's colours by the palette job's rule: what planox -R refuses, render
// refuses; what it appends, render shows.
TEST(Render, MagColoursFollowThePaletteJobsRule) {
    std::mt19937 rng(5);
    const MagPicture picture = random_picture(rng, 0, 0, 64, 16);
    const std::vector<uint8_t> good = write_mag(picture);
    auto with_mode = [&](uint8_t mode) {
        std::vector<uint8_t> file = good;
        file[header_start(file) + MAG_FIELD_MODE] = mode;
        return file;
    };
    const size_t palette_end = header_start(good) + MAG_FIELD_PIXELS + 8 + 48;
    struct Case {
        const char* label;
        std::vector<uint8_t> file;
    } cases[] = {
        {"sound", good},
        {"200 lines", with_mode(0x01)},
        {"256 colours", with_mode(0x80)},
        {"a mode bit the reader ignores", with_mode(0x10)},
        {"palette cut short", cut_to(good, palette_end - 20)},
        {"header cut before the palette", cut_to(good, header_start(good) + 20)},
        {"no signature", [&] { auto f = good; f[0] = 'X'; return f; }()},
    };
    for (const Case& c : cases) {
        TempDir dir;
        write_file(dir / "pic.mag", c.file);
        write_file(dir / "base.mag", good);
        ASSERT_NO_FATAL_FAILURE(planox_ok({"t", "base"}, dir.path()));
        RunOptions in_dir;
        in_dir.cwd = dir.path();
        const RunResult job = run_planox({"-R", "pal", "pic"}, in_dir);
        const RunResult render = run_zr7({"render", dir / "t.zr7", dir / "out.png", "--mag", dir / "pic.mag"});
        EXPECT_EQ(render.status == 0, job.status == 0) << c.label << ": planox -R " << job.status << ", render "
                                                       << render.status << " " << render.err;
        if (job.status != 0 || render.status != 0) continue;
        // The PNG's colours are the palette entry planox appended, at 8 bits.
        const std::string entry = read_file(dir / "pal.zr7").substr(40 + 17, 48);
        const PngFile png = read_png(dir / "out.png");
        ASSERT_EQ(png.palette.size(), 16u) << c.label;
        for (size_t k = 0; k < 16; ++k)
            EXPECT_EQ(png.palette[k], (Rgb8{level8(uint8_t(entry[3 * k])), level8(uint8_t(entry[3 * k + 1])),
                                            level8(uint8_t(entry[3 * k + 2]))}))
                << c.label << " colour " << k;
    }
}

TEST(Render, WithoutAPaletteEntryUsesAGreyRampAndWithOneUsesTheLastBefore) {
    TempDir dir;
    std::mt19937 rng(3);
    MagPicture picture = random_picture(rng, 0, 0, 64, 32);
    write_mag_file(dir / "pic.mag", picture);
    ASSERT_NO_FATAL_FAILURE(planox_ok({"t", "pic"}, dir.path()));
    ASSERT_EQ(run_zr7({"render", dir / "t.zr7", dir / "grey.png"}).status, 0);
    PngFile grey = read_png(dir / "grey.png");
    ASSERT_EQ(grey.palette.size(), 16u);
    for (uint8_t k = 0; k < 16; ++k) EXPECT_EQ(grey.palette[k], (Rgb8{level8(k), level8(k), level8(k)}));

    // Two palette entries around the image: the one before it colours the picture, the later
    // one only when rendering up to it; --palette picks any.
    std::array<uint8_t, 48> first{}, second{};
    for (size_t i = 0; i < 48; ++i) {
        first[i] = static_cast<uint8_t>(i % 16);
        second[i] = static_cast<uint8_t>(15 - i % 16);
    }
    std::string image = read_file(dir / "t.zr7").substr(40);
    std::vector<uint8_t> bytes = container_header("x") + palette_entry("a.rgb", first) +
                                 std::vector<uint8_t>(image.begin(), image.end()) + palette_entry("b.rgb", second);
    write_file(dir / "p.zr7", bytes);
    struct Case {
        std::vector<std::string> options;
        const std::array<uint8_t, 48>* palette;
    } cases[] = {
        {{"--entry", "2"}, &first}, {{}, &second}, {{"--entry=2", "--palette=3"}, &second}, {{"--palette", "1"}, &first}};
    for (const auto& c : cases) {
        std::vector<std::string> args{"render", dir / "p.zr7", dir / "p.png"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        RunResult r = run_zr7(args);
        ASSERT_EQ(r.status, 0) << r.err;
        PngFile png = read_png(dir / "p.png");
        ASSERT_EQ(png.palette.size(), 16u);
        for (size_t k = 0; k < 16; ++k)
            EXPECT_EQ(png.palette[k], (Rgb8{level8((*c.palette)[3 * k]), level8((*c.palette)[3 * k + 1]),
                                            level8((*c.palette)[3 * k + 2])}));
        expect_screen(dir / "p.png", [&](int x, int y) { return expected_colour(picture, x, y); }, "palette case");
    }
}

TEST(Render, DifferenceBuildsOnItsBaseImage) {
    TempDir dir;
    std::mt19937 rng(11);
    MagPicture base = random_picture(rng, 0, 0, 320, 200, 85);
    MagPicture target = base;
    for (int y = 60; y < 100; ++y)
        for (int x = 100; x < 180; ++x) target.pixels[static_cast<size_t>(y) * 320 + x] = static_cast<uint8_t>(rng() % 16);
    write_mag_file(dir / "base.mag", base);
    write_mag_file(dir / "target.mag", target);
    ASSERT_NO_FATAL_FAILURE(planox_ok({"t", "base"}, dir.path()));
    ASSERT_NO_FATAL_FAILURE(planox_ok({"-H", "t", "target", "base"}, dir.path()));

    ASSERT_EQ(run_zr7({"render", dir / "t.zr7", dir / "one.png", "--entry", "1"}).status, 0);
    expect_screen(dir / "one.png", [&](int x, int y) { return expected_colour(base, x, y); }, "base");
    ASSERT_EQ(run_zr7({"render", dir / "t.zr7", dir / "two.png"}).status, 0);
    expect_screen(dir / "two.png", [&](int x, int y) { return expected_colour(target, x, y); }, "target");
    check_ok(dir / "t.zr7");
}

TEST(Render, AllWritesOneFrameForEachPassOfAMovingArea) {
    TempDir dir;
    std::mt19937 rng(5);
    MagPicture picture = random_picture(rng, 0, 0, 640, 400);
    write_mag_file(dir / "pic.mag", picture);
    // Areas columns 2i..9+2i, lines 10i..49+10i for passes i = 0, 1, 2.
    ASSERT_NO_FATAL_FAILURE(planox_ok({"-S0,0,9,49", "-F2,10,3", "t", "pic"}, dir.path()));
    RunResult r = run_zr7({"render", dir / "t.zr7", "--all", dir / "frames"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (int k = 1; k <= 3; ++k) {
        auto uncovered = [&](int x, int y) {
            for (int i = 0; i < k; ++i)
                if (x / 8 >= 2 * i && x / 8 <= 9 + 2 * i && y >= 10 * i && y <= 49 + 10 * i) return true;
            return false;
        };
        char name[32];
        std::snprintf(name, sizeof name, "frame%04d.png", k);
        expect_screen(dir / "frames" / name,
                      [&](int x, int y) { return uncovered(x, y) ? expected_colour(picture, x, y) : uint8_t{0}; },
                      name);
    }
    EXPECT_FALSE(fs::exists(dir / "frames" / "frame0004.png"));
    check_ok(dir / "t.zr7");
}

// --aspect shows a 200-line screen as it looked: its lines 0 to 199 at double height, 640 x 400.
TEST(Render, ScaleAndAspectRepeatPixels) {
    TempDir dir;
    std::mt19937 rng(9);
    MagPicture picture = random_picture(rng, 8, 4, 40, 20);
    write_mag_file(dir / "pic.mag", picture);
    ASSERT_NO_FATAL_FAILURE(planox_ok({"t", "pic"}, dir.path()));
    struct Case {
        std::vector<std::string> options;
        int sx, sy;
        int lines;  // of the screen shown
    } cases[] = {{{"--scale", "2"}, 2, 2, H}, {{"--aspect"}, 1, 2, H / 2}, {{"--scale=2", "--aspect"}, 2, 4, H / 2}};
    for (const auto& c : cases) {
        std::vector<std::string> args{"render", dir / "t.zr7", dir / "s.png"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        ASSERT_EQ(run_zr7(args).status, 0);
        PngFile png = read_png(dir / "s.png");
        ASSERT_EQ(png.width, static_cast<uint32_t>(W * c.sx));
        ASSERT_EQ(png.height, static_cast<uint32_t>(c.lines * c.sy));
        for (uint32_t y = 0; y < 40u * c.sy; ++y)
            for (uint32_t x = 0; x < 64u * c.sx; ++x)
                ASSERT_EQ(png.pixels[y * png.width + x], expected_colour(picture, x / c.sx, y / c.sy)) << x << "," << y;
    }
}

// The bundled samples, converted by planox: the render equals the decoded MAG image.
TEST(Render, BundledSamplesMatchTheirDecodedImages) {
    std::vector<fs::path> samples;
    fs::path folder = fs::path(PLANOX_SOURCE_DIR) / "samples";
    if (fs::exists(folder))
        for (const auto& e : fs::directory_iterator(folder))
            if (e.path().extension() == ".mag") samples.push_back(e.path());
    if (samples.empty()) GTEST_SKIP() << "no samples/*.mag";
    for (const fs::path& sample : samples) {
        TempDir dir;
        fs::copy_file(sample, dir / "s.mag");
        RunOptions options;
        options.cwd = dir.path();
        RunResult job = run_planox({"t", "s"}, options);
        ASSERT_EQ(job.status, 0) << sample << job.err;
        std::string bytes = read_file(sample);
        std::vector<uint8_t> file(bytes.begin(), bytes.end()), image = blank_image();
        ASSERT_EQ(decode_mag(as_image(image), file, 0), MagStatus::ok) << sample;
        packed_to_planar(as_image(image));
        ASSERT_EQ(run_zr7({"render", dir / "t.zr7", dir / "out.png"}).status, 0);
        expect_screen(dir / "out.png", [&](int x, int y) { return planar_colour(as_const_image(image), x, y); },
                      sample.filename());
        check_ok(dir / "t.zr7");
    }
}

}  // namespace
}  // namespace planox::test
