// zr7 png2mag on pictures that are not 16-colour indexed ones: every PNG kind reduced to at most
// 16 colours of 4-bit levels, transparency as colour 0, the size limit and --crop, --colors and
// --dither, the printed error, and the quality against ImageMagick's reduction.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>

#include "mag/mag_writer.h"
#include "tests/tools/tool_fixtures.h"

namespace planox::test {
namespace {

namespace fs = std::filesystem;

// Red, green, blue a pixel, row by row.
struct Rgb24 {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

uint8_t clamped(double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0l, 255l)); }

// Smooth colour fields and soft blobs under noise: what a photograph asks of a palette.
Rgb24 photo_like(uint32_t width, uint32_t height, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0, 6);
    Rgb24 p{width, height, {}};
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            double r = 120 + 90 * std::sin(x / 97.0) * std::cos(y / 61.0) + 30 * std::sin((x + y) / 23.0);
            double g = 110 + 80 * std::cos(x / 53.0 + 1.3) + 40 * std::sin(y / 41.0);
            double b = 100 + 100 * std::sin((x - 2.0 * y) / 131.0) + 25 * std::cos(x / 17.0);
            double w = std::exp(-((x - 0.25 * width) * (x - 0.25 * width) + (y - 0.3 * height) * (y - 0.3 * height)) /
                                (2.0 * 0.15 * width * 0.15 * width));
            r = r * (1 - w) + 230 * w, g = g * (1 - w) + 180 * w, b = b * (1 - w) + 120 * w;
            for (double v : {r, g, b}) p.rgb.push_back(clamped(v + noise(rng)));
        }
    return p;
}

// Flat shapes of many colours with dark outlines and edges blended over 2 x 2 samples: a drawing.
Rgb24 flat_drawing(uint32_t width, uint32_t height, unsigned seed) {
    std::mt19937 rng(seed);
    struct Shape {
        double x0, y0, x1, y1;
        bool ellipse;
        std::array<uint8_t, 3> colour;
    };
    std::vector<Shape> shapes;
    for (int i = 0; i < 30; ++i) {
        double x0 = rng() % width, y0 = rng() % height;
        shapes.push_back({x0, y0, x0 + 20 + rng() % 100, y0 + 20 + rng() % 100, rng() % 2 == 0,
                          {static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng())}});
    }
    auto sample = [&](double x, double y) {
        std::array<uint8_t, 3> c{235, 225, 200};
        for (const Shape& s : shapes) {
            double cx = (s.x0 + s.x1) / 2, cy = (s.y0 + s.y1) / 2, rx = (s.x1 - s.x0) / 2, ry = (s.y1 - s.y0) / 2;
            double d = s.ellipse ? std::hypot((x - cx) / rx, (y - cy) / ry)
                                 : std::max(std::abs(x - cx) / rx, std::abs(y - cy) / ry);
            if (d <= 1) c = d > 0.93 ? std::array<uint8_t, 3>{20, 20, 30} : s.colour;
        }
        return c;
    };
    Rgb24 p{width, height, {}};
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            int sum[3] = {0, 0, 0};
            for (double dy : {0.25, 0.75})
                for (double dx : {0.25, 0.75}) {
                    auto c = sample(x + dx, y + dy);
                    for (int k = 0; k < 3; ++k) sum[k] += c[k];
                }
            for (int k = 0; k < 3; ++k) p.rgb.push_back(static_cast<uint8_t>((sum[k] + 2) / 4));
        }
    return p;
}

PngFile rgb_png(const Rgb24& p) { return PngFile{p.width, p.height, 8, PNG_COLOR_TYPE_RGB, p.rgb, {}}; }

// The same picture at 16 bits a sample: each 8-bit level v as v * 257, which rounds back to v.
PngFile rgb16_png(const Rgb24& p) {
    PngFile png{p.width, p.height, 16, PNG_COLOR_TYPE_RGB, {}, {}};
    for (uint8_t v : p.rgb) png.pixels.insert(png.pixels.end(), {v, v});
    return png;
}

// With an alpha sample from `alpha(x, y)`.
PngFile rgba_png(const Rgb24& p, const std::function<uint8_t(uint32_t, uint32_t)>& alpha) {
    PngFile png{p.width, p.height, 8, PNG_COLOR_TYPE_RGB_ALPHA, {}, {}};
    for (uint32_t y = 0; y < p.height; ++y)
        for (uint32_t x = 0; x < p.width; ++x) {
            const uint8_t* c = &p.rgb[3 * (y * p.width + x)];
            png.pixels.insert(png.pixels.end(), {c[0], c[1], c[2], alpha(x, y)});
        }
    return png;
}

// A MAG file as zr7 mag shows it: the picture's own rectangle in red, green, blue.
Rgb24 shown(const fs::path& mag, const fs::path& dir) {
    RunResult r = run_zr7({"mag", mag.string(), (dir / "shown.png").string(), "--crop"});
    EXPECT_EQ(r.status, 0) << r.err;
    PngFile png = read_png(dir / "shown.png");
    return Rgb24{png.width, png.height, rgb_pixels(png)};
}

std::set<Rgb8> colours_of(const Rgb24& p) {
    std::set<Rgb8> out;
    for (size_t i = 0; i + 2 < p.rgb.size(); i += 3) out.insert({p.rgb[i], p.rgb[i + 1], p.rgb[i + 2]});
    return out;
}

// Over the pixels for which `counts` holds, or all of them.
double mean_squared_error(const Rgb24& a, const Rgb24& b, const std::function<bool(size_t)>& counts = {}) {
    double sum = 0;
    size_t n = 0;
    for (size_t i = 0; i < a.rgb.size() && i < b.rgb.size(); ++i) {
        if (counts && !counts(i / 3)) continue;
        double d = double(a.rgb[i]) - double(b.rgb[i]);
        sum += d * d;
        ++n;
    }
    return n ? sum / n : 0;
}

double psnr(double mse) { return 10 * std::log10(255.0 * 255.0 / mse); }

// The PSNR png2mag printed ("..., PSNR 23.45 dB"), or NaN.
double printed_psnr(const std::string& out) {
    size_t at = out.find("PSNR ");
    return at == std::string::npos ? std::nan("") : std::stod(out.substr(at + 5));
}

TEST(Png2MagQuantize, EveryKindOfPngComesOutInAtMostSixteenColoursOfFourBitLevels) {
    TempDir dir;
    const Rgb24 photo = photo_like(96, 60, 1);
    Rgb24 grey_ramp{256, 4, {}};
    PngFile grey8{256, 4, 8, PNG_COLOR_TYPE_GRAY, {}, {}}, grey_alpha{256, 4, 8, PNG_COLOR_TYPE_GRAY_ALPHA, {}, {}};
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 256; ++x) {
            grey8.pixels.push_back(static_cast<uint8_t>(x));
            grey_alpha.pixels.insert(grey_alpha.pixels.end(), {static_cast<uint8_t>(x), 255});
            grey_ramp.rgb.insert(grey_ramp.rgb.end(), {static_cast<uint8_t>(x), static_cast<uint8_t>(x), static_cast<uint8_t>(x)});
        }
    // 256 palette entries, all used: more than a MAG file holds.
    PngFile indexed256{256, 4, 8, PNG_COLOR_TYPE_PALETTE, grey8.pixels, {}};
    for (int k = 0; k < 256; ++k) indexed256.palette.push_back({static_cast<uint8_t>(k), static_cast<uint8_t>(255 - k), 128});
    Rgb24 indexed256_rgb{256, 4, rgb_pixels(indexed256)};
    write_png(dir / "rgb8.png", rgb_png(photo));
    write_png(dir / "rgb16.png", rgb16_png(photo));
    write_png(dir / "rgba.png", rgba_png(photo, [](uint32_t, uint32_t) { return 255; }));
    write_png(dir / "grey8.png", grey8);
    write_png(dir / "grey-alpha.png", grey_alpha);
    write_png(dir / "indexed256.png", indexed256);
    struct Case {
        const char* file;
        const Rgb24* original;
        bool grey;  // every colour of the result is a grey
    } cases[] = {
        {"rgb8.png", &photo, false},       {"rgb16.png", &photo, false},        {"rgba.png", &photo, false},
        {"grey8.png", &grey_ramp, true},   {"grey-alpha.png", &grey_ramp, true}, {"indexed256.png", &indexed256_rgb, false},
    };
    for (const Case& c : cases) {
        const fs::path mag = dir / (std::string(c.file) + ".mag");
        RunResult r = run_zr7({"png2mag", (dir / c.file).string(), mag.string()});
        ASSERT_EQ(r.status, 0) << c.file << ": " << r.err;
        Rgb24 got = shown(mag, dir.path());
        ASSERT_EQ(got.width, c.original->width) << c.file;
        ASSERT_EQ(got.height, c.original->height) << c.file;
        const std::set<Rgb8> colours = colours_of(got);
        EXPECT_LE(colours.size(), 16u) << c.file;
        EXPECT_GE(colours.size(), 12u) << c.file << ": the palette is used";
        for (const Rgb8& colour : colours) {
            for (uint8_t v : colour) EXPECT_EQ(v % 17, 0) << c.file << ": a 4-bit level shows as a multiple of 17";
            if (c.grey) {
                EXPECT_TRUE(colour[0] == colour[1] && colour[1] == colour[2]) << c.file;
            }
        }
        // The error printed is the error of the picture the MAG file shows.
        const double psnr_shown = psnr(mean_squared_error(*c.original, got));
        EXPECT_NEAR(printed_psnr(r.out), psnr_shown, 0.01) << c.file << ": " << r.out;
        EXPECT_GT(psnr_shown, 25.0) << c.file;
    }
    // Sixteen bits a sample rounds to the same picture as eight; an alpha channel of 255 changes nothing.
    EXPECT_EQ(read_file(dir / "rgb16.png.mag"), read_file(dir / "rgb8.png.mag"));
    EXPECT_EQ(read_file(dir / "rgba.png.mag"), read_file(dir / "rgb8.png.mag"));
    // A grey ramp in 16 greys: each grey within half a level step of the original.
    EXPECT_LT(mean_squared_error(grey_ramp, shown(dir / "grey8.png.mag", dir.path())), 8.5 * 8.5);
}

TEST(Png2MagQuantize, SixteenColoursStayExact) {
    TempDir dir;
    // An indexed PNG of 16 colours is converted index for index, as it always was: the MAG file is
    // the one the writer makes from the indices and the palette's top 4 bits.
    PngFile indexed{48, 20, 4, PNG_COLOR_TYPE_PALETTE, {}, {}};
    MagPicture expected;
    expected.width = 48;
    expected.height = 20;
    for (uint32_t i = 0; i < 48 * 20; ++i) indexed.pixels.push_back(static_cast<uint8_t>((i / 3 + i / 48) % 16));
    expected.pixels = indexed.pixels;
    for (int k = 0; k < 16; ++k) {
        indexed.palette.push_back({static_cast<uint8_t>(k * 16 + 7), static_cast<uint8_t>(255 - k * 16), 0x9F});
        expected.palette[3 * k] = static_cast<uint8_t>(k), expected.palette[3 * k + 1] = static_cast<uint8_t>(15 - k);
        expected.palette[3 * k + 2] = 9;
    }
    write_png(dir / "indexed.png", indexed);
    RunResult r = run_zr7({"png2mag", (dir / "indexed.png").string(), (dir / "indexed.mag").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    const std::vector<uint8_t> made = write_mag(expected);
    EXPECT_EQ(read_file(dir / "indexed.mag"), std::string(made.begin(), made.end()));

    // A true-colour picture of 16 colours at 4-bit levels keeps them all, pixel for pixel.
    Rgb24 sixteen{40, 16, {}};
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 40; ++x) {
            const uint8_t k = static_cast<uint8_t>((x / 5 + y) % 16);
            sixteen.rgb.insert(sixteen.rgb.end(), {level8(k), level8(static_cast<uint8_t>(15 - k)), level8(k / 2)});
        }
    write_png(dir / "sixteen.png", rgb_png(sixteen));
    r = run_zr7({"png2mag", (dir / "sixteen.png").string(), (dir / "sixteen.mag").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("16 colours, exact"), std::string::npos) << r.out;
    Rgb24 got = shown(dir / "sixteen.mag", dir.path());
    EXPECT_EQ(got.rgb, sixteen.rgb);

    // Grey below 8 bits a sample: 2, 4 and 16 greys, every one a 4-bit level, stay exact.
    for (int depth : {1, 2, 4}) {
        const int greys = 1 << depth;
        PngFile grey{32, 4, depth, PNG_COLOR_TYPE_GRAY, {}, {}};
        Rgb24 greys_shown{32, 4, {}};
        for (uint32_t i = 0; i < 32 * 4; ++i) {
            const int g = static_cast<int>(i % greys);
            grey.pixels.push_back(static_cast<uint8_t>(g));
            greys_shown.rgb.insert(greys_shown.rgb.end(), 3, static_cast<uint8_t>(g * 255 / (greys - 1)));
        }
        write_png(dir / "grey.png", grey);
        r = run_zr7({"png2mag", (dir / "grey.png").string(), (dir / "grey.mag").string()});
        ASSERT_EQ(r.status, 0) << depth << ": " << r.err;
        EXPECT_NE(r.out.find(std::to_string(greys) + " colours, exact"), std::string::npos) << depth << ": " << r.out;
        EXPECT_EQ(shown(dir / "grey.mag", dir.path()).rgb, greys_shown.rgb) << depth;
    }
}

TEST(Png2MagQuantize, TransparentPixelsBecomeColourZero) {
    TempDir dir;
    const Rgb24 photo = photo_like(64, 40, 3);
    // The left quarter clear, a column of half-clear pixels (alpha 127) beside it.
    write_png(dir / "alpha.png", rgba_png(photo, [](uint32_t x, uint32_t) { return x < 16 ? 0 : x == 16 ? 127 : 255; }));
    RunResult r = run_zr7({"png2mag", (dir / "alpha.png").string(), (dir / "alpha.mag").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(run_zr7({"mag", (dir / "alpha.mag").string(), (dir / "indices.png").string(), "--crop"}).status, 0);
    PngFile indices = read_png(dir / "indices.png");
    ASSERT_EQ(indices.width, 64u);
    ASSERT_EQ(indices.palette[0], (Rgb8{0, 0, 0}));
    std::set<uint8_t> opaque_indices;
    for (uint32_t y = 0; y < 40; ++y)
        for (uint32_t x = 0; x < 64; ++x) {
            const uint8_t index = indices.pixels[y * 64 + x];
            if (x <= 16)
                ASSERT_EQ(index, 0) << x << "," << y;
            else
                opaque_indices.insert(index);
        }
    // Colour 0 is kept for them: the picture has the other 15.
    EXPECT_EQ(opaque_indices.count(0), 0u);
    EXPECT_EQ(opaque_indices.size(), 15u);
    // The error is that of the opaque pixels only.
    Rgb24 got{64, 40, rgb_pixels(indices)};
    EXPECT_NEAR(printed_psnr(r.out), psnr(mean_squared_error(photo, got, [](size_t i) { return i % 64 > 16; })), 0.01)
        << r.out;
}

TEST(Png2MagQuantize, ALargerPictureIsRefusedOrCroppedToTheScreen) {
    TempDir dir;
    write_png(dir / "big.png", rgb_png(photo_like(700, 410, 5)));
    struct Case {
        std::vector<std::string> options;
        int status;
        uint32_t width, height;  // of the MAG picture
        std::string says;
    } cases[] = {
        {{}, 1, 0, 0, "700 x 410 pixels is larger than 640 x 400; a picture to reduce fits the 640 x 400 screen, or --crop cuts it"},
        {{"--crop"}, 0, 640, 400, ""},
        {{"--crop", "--at", "600,380"}, 0, 40, 20, ""},
        {{"--crop", "--at", "640,0"}, 1, 0, 0, "no part of the picture is on the screen"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"png2mag", (dir / "big.png").string(), (dir / "out.mag").string()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        fs::remove(dir / "out.mag");
        RunResult r = run_zr7(args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        if (c.status != 0) {
            EXPECT_FALSE(fs::exists(dir / "out.mag"));
            continue;
        }
        Rgb24 got = shown(dir / "out.mag", dir.path());
        EXPECT_EQ(got.width, c.width);
        EXPECT_EQ(got.height, c.height);
    }
    // An indexed 16-colour picture keeps its old limit (2,560 pixels a line); --crop cuts it too.
    std::vector<uint8_t> indices(700 * 10);
    for (size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<uint8_t>(i % 7);
    PngFile wide{700, 10, 8, PNG_COLOR_TYPE_PALETTE, indices, std::vector<Rgb8>(16, Rgb8{255, 0, 0})};
    write_png(dir / "wide.png", wide);
    ASSERT_EQ(run_zr7({"png2mag", (dir / "wide.png").string(), (dir / "wide.mag").string()}).status, 0);
    EXPECT_NE(run_zr7({"mag", "--info", (dir / "wide.mag").string()}).out.find("end           (699, 9)"), std::string::npos);
    ASSERT_EQ(run_zr7({"png2mag", (dir / "wide.png").string(), (dir / "wide.mag").string(), "--crop"}).status, 0);
    EXPECT_NE(run_zr7({"mag", "--info", (dir / "wide.mag").string()}).out.find("end           (639, 9)"), std::string::npos);
}

TEST(Png2MagQuantize, FewerColoursAndDitheringDoWhatTheySay) {
    TempDir dir;
    // A grey ramp in two colours: without dithering each half is flat; with it, the mean of every
    // 8 x 8 block follows the ramp.
    PngFile ramp{256, 64, 8, PNG_COLOR_TYPE_GRAY, {}, {}};
    Rgb24 ramp_rgb{256, 64, {}};
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 256; ++x) {
            ramp.pixels.push_back(static_cast<uint8_t>(x));
            ramp_rgb.rgb.insert(ramp_rgb.rgb.end(), 3, static_cast<uint8_t>(x));
        }
    write_png(dir / "ramp.png", ramp);
    // The largest difference of an 8 x 8 block's mean grey from the ramp's, over the blocks whose
    // grey lies between the darkest and the lightest colour of `b` (no dither reaches past those).
    auto block_error = [](const Rgb24& a, const Rgb24& b) {
        const std::set<Rgb8> colours = colours_of(b);
        const double darkest = (*colours.begin())[0], lightest = (*colours.rbegin())[0];
        double worst = 0;
        for (uint32_t by = 0; by < a.height; by += 8)
            for (uint32_t bx = 0; bx < a.width; bx += 8) {
                double sa = 0, sb = 0;
                for (uint32_t y = by; y < by + 8; ++y)
                    for (uint32_t x = bx; x < bx + 8; ++x) sa += a.rgb[3 * (y * a.width + x)], sb += b.rgb[3 * (y * a.width + x)];
                if (sa / 64 >= darkest && sa / 64 <= lightest) worst = std::max(worst, std::abs(sa - sb) / 64);
            }
        return worst;
    };
    for (int colours : {2, 4, 8}) {
        const std::string n = std::to_string(colours);
        ASSERT_EQ(run_zr7({"png2mag", (dir / "ramp.png").string(), (dir / ("flat" + n + ".mag")).string(), "--colors", n}).status, 0);
        ASSERT_EQ(run_zr7({"png2mag", (dir / "ramp.png").string(), (dir / ("dither" + n + ".mag")).string(), "--colors", n,
                           "--dither"}).status, 0);
        Rgb24 flat = shown(dir / ("flat" + n + ".mag"), dir.path());
        Rgb24 dithered = shown(dir / ("dither" + n + ".mag"), dir.path());
        EXPECT_EQ(colours_of(flat).size(), static_cast<size_t>(colours));
        EXPECT_LE(colours_of(dithered).size(), static_cast<size_t>(colours));
        // Flat bands are as wide as the ramp over the colours; dithering keeps every block near its grey.
        EXPECT_GT(block_error(ramp_rgb, flat), 255.0 / colours / 4) << colours;
        EXPECT_LT(block_error(ramp_rgb, dithered), 255.0 / colours / 8) << colours;
    }
}

// What ImageMagick makes of `in` with -colors 16 and no dithering, as RGB.
Rgb24 imagemagick_16(const fs::path& in, const fs::path& dir) {
    RunResult r = run_program("/usr/bin/convert", {in.string(), "+dither", "-colors", "16", "PNG24:" + (dir / "im.png").string()});
    EXPECT_EQ(r.status, 0) << r.err;
    PngFile png = read_png(dir / "im.png");
    return Rgb24{png.width, png.height, png.pixels};
}

TEST(Png2MagQuantize, NoWorseThanImageMagickOnPhotosAndDrawings) {
    if (::access("/usr/bin/convert", X_OK) != 0) {
        ADD_FAILURE() << "ImageMagick is not installed (make test-deps installs imagemagick)";
        return;
    }
    TempDir dir;
    for (const auto& [name, picture] : {std::pair{"photo", photo_like(640, 400, 7)}, std::pair{"drawing", flat_drawing(640, 400, 8)}}) {
        const fs::path in = dir / (std::string(name) + ".png");
        write_png(in, rgb_png(picture));
        ASSERT_EQ(run_zr7({"png2mag", in.string(), (dir / "ours.mag").string()}).status, 0);
        const double ours = psnr(mean_squared_error(picture, shown(dir / "ours.mag", dir.path())));
        // ImageMagick's palette keeps 8 bits a component, more than a MAG file can hold; even so.
        const double theirs = psnr(mean_squared_error(picture, imagemagick_16(in, dir.path())));
        EXPECT_GE(ours, theirs) << name;
    }
}

}  // namespace
}  // namespace planox::test
