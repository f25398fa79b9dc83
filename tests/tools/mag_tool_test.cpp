// zr7 png2mag and zr7 mag: PNG pictures through MAG files and back, and what planox would refuse.
#include <gtest/gtest.h>
#include <png.h>
#include <random>

#include "common/whole_file.h"
#include "mag/mag_image.h"
#include "tests/support/mag_fixtures.h"
#include "tests/support/mki_fixtures.h"
#include "tests/tools/tool_fixtures.h"

namespace planox::test {
namespace {

namespace fs = std::filesystem;

PngFile indexed_png(std::mt19937& rng, uint32_t width, uint32_t height, int depth, size_t palette_size) {
    PngFile png{width, height, depth, PNG_COLOR_TYPE_PALETTE, {}, {}};
    for (uint32_t i = 0; i < width * height; ++i) png.pixels.push_back(static_cast<uint8_t>(rng() % palette_size));
    for (size_t k = 0; k < palette_size; ++k)
        png.palette.push_back({static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng())});
    return png;
}

// The PNG palette as a MAG file keeps it: the top 4 bits of each level, shown as level * 17.
Rgb8 kept(const Rgb8& c) { return {level8(c[0] >> 4), level8(c[1] >> 4), level8(c[2] >> 4)}; }

TEST(Png2Mag, RoundTripsRandomPicturesAtEveryCellOffset) {
    std::mt19937 rng(1234);
    const int depths[] = {1, 2, 4, 8};
    for (int i = 0; i < 24; ++i) {
        TempDir dir;
        int depth = depths[i % 4];
        uint32_t width = 1 + rng() % 200, height = 1 + rng() % 120;
        size_t colours = 1 + rng() % std::min(16, 1 << depth);
        // x runs through every offset within a cell; the picture stays on the screen.
        uint32_t x = (rng() % ((640 - width) / 8 + 1)) * 8;
        x = std::min(x + i % 8, 640 - width);
        uint32_t y = rng() % (400 - height + 1);
        PngFile png = indexed_png(rng, width, height, depth, colours);
        write_png(dir / "in.png", png);
        std::string at = std::to_string(x) + "," + std::to_string(y);
        RunResult made = run_zr7({"png2mag", dir / "in.png", dir / "p.mag", "--at", at});
        ASSERT_EQ(made.status, 0) << made.err;
        RunResult shown = run_zr7({"mag", dir / "p.mag", dir / "out.png", "--crop"});
        ASSERT_EQ(shown.status, 0) << shown.err;

        std::string what = std::to_string(width) + "x" + std::to_string(height) + " at " + at + ", depth " +
                           std::to_string(depth);
        PngFile out = read_png(dir / "out.png");
        ASSERT_EQ(out.width, width) << what;
        ASSERT_EQ(out.height, height) << what;
        EXPECT_EQ(out.pixels, png.pixels) << what;
        ASSERT_EQ(out.palette.size(), 16u) << what;
        if (i == 0) {
            // The text block: machine (4 bytes) and user name (18), blank, then the comment.
            const std::string bytes = read_file(dir / "p.mag");
            EXPECT_EQ(bytes.substr(0, 8 + 22 + 7), "MAKI02  " + std::string(22, ' ') + "PLANOX\x1A") << what;
            RunResult info = run_zr7({"mag", "--info", dir / "p.mag"});
            EXPECT_NE(info.out.find("comment       PLANOX\n"), std::string::npos) << info.out;
        }
        for (size_t k = 0; k < 16; ++k)
            EXPECT_EQ(out.palette[k], (k < colours ? kept(png.palette[k]) : Rgb8{0, 0, 0})) << what << " colour " << k;
    }
}

// planox clips such a picture to the screen; zr7 mag shows it whole, the screen grown to hold it.
TEST(Png2Mag, PictureOverTheScreenEdgeIsShownWhole) {
    TempDir dir;
    std::mt19937 rng(8);
    PngFile png = indexed_png(rng, 100, 50, 4, 16);
    write_png(dir / "in.png", png);
    ASSERT_EQ(run_zr7({"png2mag", dir / "in.png", dir / "p.mag", "--at=603,380"}).status, 0);
    ASSERT_EQ(run_zr7({"mag", dir / "p.mag", dir / "screen.png"}).status, 0);
    PngFile screen = read_png(dir / "screen.png");
    ASSERT_EQ(screen.width, 703u);
    ASSERT_EQ(screen.height, 430u);
    for (int sy = 0; sy < 430; ++sy)
        for (int sx = 0; sx < 703; ++sx) {
            int px = sx - 603, py = sy - 380;
            uint8_t expected = px >= 0 && py >= 0 ? png.pixels[py * 100 + px] : 0;
            ASSERT_EQ(screen.pixels[sy * 703 + sx], expected) << sx << "," << sy;
        }
    ASSERT_EQ(run_zr7({"mag", dir / "p.mag", dir / "crop.png", "--crop"}).status, 0);
    PngFile crop = read_png(dir / "crop.png");
    EXPECT_EQ(crop.width, 100u);
    EXPECT_EQ(crop.height, 50u);
    EXPECT_EQ(crop.pixels, png.pixels);
}

TEST(Png2Mag, RefusesWhatItCannotConvert) {
    TempDir dir;
    std::mt19937 rng(2);
    PngFile wide_palette = indexed_png(rng, 8, 8, 8, 256);
    for (auto& p : wide_palette.pixels) p %= 16;
    write_png(dir / "256-entries-16-used.png", wide_palette);
    write_png(dir / "too-wide.png", indexed_png(rng, 2561, 1, 4, 2));
    write_png(dir / "widest.png", indexed_png(rng, 2560, 1, 4, 2));
    write_file(dir / "text.png", std::string("plain text"));
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string says;
    } cases[] = {
        {{"256-entries-16-used.png"}, 0, ""},
        {{"widest.png"}, 0, ""},
        {{"too-wide.png"}, 1, "larger than"},
        {{"widest.png", "--at", "4,0"}, 1, "planox takes at most 2,560"},
        {{"text.png"}, 1, "not a PNG file"},
        {{"missing.png"}, 3, "cannot read"},
        {{"widest.png", "--at", "1"}, 2, "--at takes X,Y"},
        {{"widest.png", "--at", "640,0"}, 1, "no part of the picture is on the screen"},
        {{"widest.png", "--at", "0,400"}, 1, "no part of the picture is on the screen"},
        {{"widest.png", "--colors", "1"}, 2, "--colors takes a number from 2 to 16"},
        {{"widest.png", "--colors=17"}, 2, "--colors takes a number from 2 to 16"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"png2mag", dir / c.args[0], dir / "out.mag"};
        args.insert(args.end(), c.args.begin() + 1, c.args.end());
        fs::remove(dir / "out.mag");
        RunResult r = run_zr7(args);
        EXPECT_EQ(r.status, c.status) << c.args[0] << ": " << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args[0] << ": " << r.err;
        EXPECT_EQ(fs::exists(dir / "out.mag"), c.status == 0) << c.args[0];
    }
}

TEST(MagTool, DecodesAPairAsPlanoxCombinesIt) {
    TempDir dir;
    std::mt19937 rng(4);
    MagPicture picture = random_picture(rng, 16, 10, 120, 60);
    auto [low, high] = split_pair(picture);
    write_mag_file(dir / "lo.mag", low);
    write_mag_file(dir / "hi.mag", high);
    // Names without an extension get ".mag", as planox forms them.
    RunResult r = run_zr7({"mag", "lo&hi", "out.png"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    PngFile png = read_png(dir / "out.png");
    ASSERT_EQ(png.width, 640u);
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 640; ++x) ASSERT_EQ(png.pixels[y * 640 + x], expected_colour(picture, x, y)) << x << "," << y;
}

TEST(MagTool, InfoShowsTheHeaderAndWhyPlanoxWouldRefuseTheFile) {
    TempDir dir;
    std::mt19937 rng(6);
    MagPicture picture = random_picture(rng, 37, 50, 200, 120);
    std::vector<uint8_t> good = write_mag(picture);
    std::vector<uint8_t> mode_256 = good, too_wide = good, cut = good;
    mode_256[header_start(good) + MAG_FIELD_MODE] = 0x80;
    set_header_u16(too_wide, MAG_FIELD_X_START, 0);
    set_header_u16(too_wide, MAG_FIELD_X_END, 2560);
    cut.resize(good.size() / 2);
    std::string not_mag = "MAKI01  x";
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int status;
        std::vector<std::string> says;
        int shown;  // zr7 mag's status: it shows every screen mode, but not a file short of data
    } cases[] = {
        {"good.mag", good, 0,
         {"start         (37, 50)\n", "end           (236, 169)\n", "screen mode   0x00: 400 lines, 16 colours\n",
          "planox accepts this file; on the screen it covers (37, 50)-(236, 169)"}, 0},
        {"mode.mag", mode_256, 1, {"planox refuses this file: screen mode 0x80 is not 16 colours (bit 7: 256 colours)"}, 0},
        // 321 cells a line need more flag A bits than the file holds.
        {"wide.mag", too_wide, 1, {"planox refuses this file: the image is 2568 pixels wide in whole cells"}, 1},
        {"cut.mag", cut, 1, {"planox refuses this file: its sections or data run past the end of the file"}, 1},
        {"other.mag", std::vector<uint8_t>(not_mag.begin(), not_mag.end()), 1, {"signature \"MAKI02  \""}, 1},
    };
    for (const auto& c : cases) {
        write_file(dir / c.name, c.bytes);
        RunResult info = run_zr7({"mag", "--info", dir / c.name});
        EXPECT_EQ(info.status, c.status) << c.name << ": " << info.err;
        for (const auto& part : c.says) EXPECT_NE(info.out.find(part), std::string::npos) << c.name << ":\n" << info.out;
        RunResult decode = run_zr7({"mag", dir / c.name, dir / "out.png"});
        EXPECT_EQ(decode.status, c.shown) << c.name << ": " << decode.err;
    }
}

// A 256-colour file planox refuses is shown whole: an 8-bit indexed PNG of the stored colours; its
// damaged copy is refused naming the byte, or with --partial written as far as it reads.
TEST(MagTool, ShowsA256ColourFileWholeAndADamagedOneOnlyWhenAsked) {
    TempDir dir;
    const fs::path source = fs::path(PLANOX_SOURCE_DIR) / "tests/data/mag-variants/p1_100x57_c256_q0.mag";
    std::string error;
    const auto bytes = read_file_bytes(source.string(), error);
    ASSERT_TRUE(bytes) << error;
    const MagImageRead read = read_mag_image(*bytes);
    ASSERT_EQ(read.fault, MagImageFault::none);

    RunResult r = run_zr7({"mag", source, dir / "crop.png", "--crop"});
    ASSERT_EQ(r.status, 0) << r.err;
    PngFile png = read_png(dir / "crop.png");
    EXPECT_EQ(png.bit_depth, 8);
    ASSERT_EQ(png.palette.size(), 256u);
    for (size_t k = 0; k < 256; ++k) EXPECT_EQ(png.palette[k], read.picture.palette[k]) << k;
    EXPECT_EQ(png.width, 100u);
    EXPECT_EQ(png.pixels, read.picture.pixels);

    // Cut inside the pixel data of line 30 or so: refused, then written with the top lines.
    write_file(dir / "cut.mag", cut_to(*bytes, bytes->size() / 2));
    r = run_zr7({"mag", dir / "cut.mag", dir / "cut.png", "--crop"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cut.mag: damaged: the pixel data runs out at byte "), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "cut.png"));
    r = run_zr7({"mag", dir / "cut.mag", dir / "cut.png", "--crop", "--partial"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("cut.mag: damaged, written as far as it reads: the pixel data runs out"), std::string::npos);
    const MagImageRead partial = read_mag_image(cut_to(*bytes, bytes->size() / 2), {.partial = true});
    ASSERT_GT(partial.picture.whole_lines, 10u);
    png = read_png(dir / "cut.png");
    ASSERT_EQ(png.height, 57u);
    const size_t whole = size_t{partial.picture.whole_lines} * 100;
    EXPECT_TRUE(std::equal(png.pixels.begin(), png.pixels.begin() + whole, read.picture.pixels.begin()));
    EXPECT_TRUE(std::all_of(png.pixels.begin() + whole + 100, png.pixels.end(), [](uint8_t p) { return p == 0; }));

    r = run_zr7({"mag", "--info", source});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("zr7 shows     the whole picture, 100 x 57 at (0, 0), 256 colours\n"), std::string::npos)
        << r.out;
}

// Any MAG file goes in as a PNG would: 16 colours index for index, 256 reduced, larger pictures
// only with --crop; what comes out is a file planox converts.
TEST(Png2Mag, TakesAnyMagFileAsItTakesAPng) {
    TempDir dir;
    const fs::path variants = fs::path(PLANOX_SOURCE_DIR) / "tests/data/mag-variants";
    auto picture_of = [](const fs::path& path) {
        std::string error;
        auto bytes = read_file_bytes(path.string(), error);
        EXPECT_TRUE(bytes) << error;
        return read_mag_image(bytes ? *bytes : std::vector<uint8_t>{});
    };
    struct Case {
        const char* in;
        std::vector<std::string> options;
        int status;
        const char* says;
        uint32_t width, height;
    } cases[] = {
        {"p1_320x200_c16_q0.mag", {}, 0, "", 320, 200},
        {"p0_640x400_c256_q2.mag", {}, 0, "16 colours, mean squared error", 640, 400},
        {"p0_1024x768_c256_q2.mag", {}, 1, "a picture to reduce fits the 640 x 400 screen, or --crop cuts it", 0, 0},
        {"p0_1024x768_c256_q2.mag", {"--crop"}, 0, "16 colours", 640, 400},
        {"p0_768x512_c16_q2.mag", {"--crop", "--at", "8,0"}, 0, "", 632, 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.in) + (c.options.empty() ? "" : " " + c.options[0]));
        std::vector<std::string> args{"png2mag", variants / c.in, dir / "out.mag"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        fs::remove(dir / "out.mag");
        RunResult r = run_zr7(args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE((r.out + r.err).find(c.says), std::string::npos) << r.out << r.err;
        if (c.status != 0) continue;
        RunResult info = run_zr7({"mag", "--info", dir / "out.mag"});
        EXPECT_NE(info.out.find("verdict       planox accepts this file"), std::string::npos) << info.out;
        const MagImageRead out = picture_of(dir / "out.mag");
        ASSERT_EQ(out.fault, MagImageFault::none);
        EXPECT_EQ(out.picture.facts.colours, 16u);
        EXPECT_EQ(out.picture.facts.width, c.width);
        EXPECT_EQ(out.picture.facts.height, c.height);
        if (std::string(c.in).find("_c16_") != std::string::npos && c.options.empty()) {
            const MagImageRead in = picture_of(variants / c.in);
            EXPECT_EQ(out.picture.pixels, in.picture.pixels);
            EXPECT_EQ(out.picture.palette, in.picture.palette);
        }
    }
    // Index for index, planox takes at most 2,560 pixels a line; --crop keeps the screen's part.
    std::mt19937 rng(5);
    write_mag_file(dir / "wide.mag", random_picture(rng, 0, 0, 2600, 2));
    RunResult wide = run_zr7({"png2mag", dir / "wide.mag", dir / "out.mag"});
    EXPECT_EQ(wide.status, 1);
    EXPECT_EQ(wide.err, "zr7: " + (dir / "wide.mag").string() +
                            ": the picture is 2600 pixels wide; planox takes at most 2,560, or --crop cuts it\n");
    wide = run_zr7({"png2mag", dir / "wide.mag", dir / "out.mag", "--crop"});
    EXPECT_EQ(wide.status, 0) << wide.err;
    EXPECT_EQ(picture_of(dir / "out.mag").picture.facts.width, 640u);
}

}  // namespace
}  // namespace planox::test

// The older MAKI pictures go wherever a MAG file goes: zr7 mag (the screen, --crop, --info),
// png2mag; a damaged one is refused naming the byte. planox itself refuses them as before.
namespace planox::test {
namespace {

TEST(MagTool, ShowsTheOlderMakiPicturesAsItShowsMagFiles) {
    TempDir dir;
    MkiPicture whole = random_mki_picture(21, false);
    write_file(dir / "whole.mki", write_mki(whole));
    MkiPicture part = random_mki_picture(22, true);
    part.x_start = 8, part.y_start = 4, part.x_end = 72, part.y_end = 20;
    write_file(dir / "part.mki", write_mki(part));

    RunResult r = run_zr7({"mag", dir / "whole.mki", dir / "whole.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    PngFile png = read_png(dir / "whole.png");
    ASSERT_EQ(png.width, 640u);
    ASSERT_EQ(png.height, 400u);
    EXPECT_EQ(png.pixels, whole.pixels);
    ASSERT_GE(png.palette.size(), 16u);
    EXPECT_EQ(png.palette[1], (Rgb8{level8(whole.palette[4] >> 4), level8(whole.palette[3] >> 4), level8(whole.palette[5] >> 4)}));

    r = run_zr7({"mag", dir / "part.mki", dir / "part.png", "--crop"});
    ASSERT_EQ(r.status, 0) << r.err;
    png = read_png(dir / "part.png");
    ASSERT_EQ(png.width, 64u);
    ASSERT_EQ(png.height, 16u);
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 64; ++x) ASSERT_EQ(png.pixels[y * 64 + x], part.pixels[(y + 4) * 640 + x + 8]) << x << "," << y;

    r = run_zr7({"mag", "--info", dir / "part.mki"});
    EXPECT_EQ(r.status, 1);
    for (const char* says : {"kind          the older MAKI format, MAKI01B: each line XORed with the line 4 above it\n",
                             "machine, user PC98TESTER",
                             "pixel data    A size ", "extension     0x0000: 400 lines, 16 colours\n",
                             "start         (8, 4)\nend + 1       (72, 20)\n",
                             "verdict       planox refuses this file: it does not begin with the signature \"MAKI02  \"\n",
                             "zr7 shows     the whole picture, 64 x 16 at (8, 4), 16 colours\n"})
        EXPECT_NE(r.out.find(says), std::string::npos) << r.out;

    r = run_zr7({"png2mag", dir / "whole.mki", dir / "back.mag"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string error;
    const auto back = read_file_bytes((dir / "back.mag").string(), error);
    ASSERT_TRUE(back) << error;
    const MagImageRead read = read_mag_image(*back);
    ASSERT_EQ(read.fault, MagImageFault::none);
    EXPECT_EQ(read.picture.facts.kind, MagImageKind::mag);
    EXPECT_EQ(read.picture.pixels, whole.pixels);
    EXPECT_EQ(run_zr7({"mag", "--info", dir / "back.mag"}).status, 0);

    const auto bytes = write_mki(whole);
    write_file(dir / "cut.mki", cut_to(bytes, 1200));
    r = run_zr7({"mag", dir / "cut.mki", dir / "cut.png"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cut.mki: damaged: the flag B bytes run out at byte 1,200, in line "), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "cut.png"));
}

}  // namespace
}  // namespace planox::test
