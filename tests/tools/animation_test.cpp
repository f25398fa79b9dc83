// The animation zr7 animate and the page both make: which screens become frames, their times,
// the picture's size, and the format an output name asks for.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "export/animation.h"
#include "export/colour_census.h"

namespace planox::test {
namespace {

using exports::Animation;
using exports::AnimationFormat;
using exports::AnimationOptions;

TEST(Animation, TheFormatComesFromTheNamesExtensionInAnyCase) {
    const std::vector<std::pair<std::string, std::optional<AnimationFormat>>> cases = {
        {"out.gif", AnimationFormat::gif},   {"OUT.GIF", AnimationFormat::gif},   {"a.b.png", AnimationFormat::apng},
        {"x.APNG", AnimationFormat::apng},   {"dir/x.WebP", AnimationFormat::webp}, {"x.bmp", std::nullopt},
        {"noextension", std::nullopt},       {"dir.gif/out", std::nullopt},       {"x.gif.", std::nullopt},
    };
    for (const auto& [name, format] : cases) EXPECT_EQ(exports::animation_format(name), format) << name;
}

// A 640 x 400 screen of one index, in a palette where index k is grey k * 17.
IndexedImage screen(uint8_t index) {
    IndexedImage s;
    s.width = 640;
    s.height = 400;
    s.pixels.assign(size_t(s.width) * s.height, index);
    for (int k = 0; k < 16; ++k) s.palette.push_back({uint8_t(17 * k), uint8_t(17 * k), uint8_t(17 * k)});
    return s;
}

struct Memory {
    const std::vector<uint8_t>* bytes;
    size_t at = 0;
};

int read_memory(GifFileType* gif, GifByteType* out, int length) {
    auto* m = static_cast<Memory*>(gif->UserData);
    const int n = int(std::min<size_t>(size_t(length), m->bytes->size() - m->at));
    std::copy_n(m->bytes->begin() + std::ptrdiff_t(m->at), n, out);
    m->at += size_t(n);
    return n;
}

struct GifFacts {
    int width = 0, height = 0;
    std::vector<int> centiseconds;  // each image's time
};

GifFacts read_gif(const std::vector<uint8_t>& bytes) {
    Memory memory{&bytes};
    int error = 0;
    GifFileType* gif = DGifOpen(&memory, read_memory, &error);
    GifFacts facts;
    if (!gif || DGifSlurp(gif) != GIF_OK) {
        ADD_FAILURE() << "giflib cannot read the animation";
        return facts;
    }
    facts.width = gif->SWidth;
    facts.height = gif->SHeight;
    for (int i = 0; i < gif->ImageCount; ++i) {
        GraphicsControlBlock control{};
        DGifSavedExtensionToGCB(gif, i, &control);
        facts.centiseconds.push_back(control.DelayTime);
    }
    DGifCloseFile(gif, &error);
    return facts;
}

std::vector<uint8_t> animated(const std::vector<IndexedImage>& screens, const AnimationOptions& options) {
    Animation animation(AnimationFormat::gif, options);
    std::string error;
    EXPECT_TRUE(animation.empty());
    for (const IndexedImage& s : screens) EXPECT_TRUE(animation.add_screen(s, error)) << error;
    auto bytes = animation.finish(error);
    EXPECT_TRUE(bytes) << error;
    return bytes.value_or(std::vector<uint8_t>{});
}

TEST(Animation, ScreensThatLookAlikeAreOneFrameOfTheirTimesAdded) {
    AnimationOptions options;
    options.delay_ms = 30;
    // Only the colours count: index 9 drawn in index 7's grey looks as index 7 does.
    IndexedImage seven_again = screen(9);
    seven_again.palette[9] = seven_again.palette[7];
    const GifFacts facts = read_gif(animated({screen(3), screen(3), screen(7), seven_again, screen(7), screen(3)}, options));
    EXPECT_EQ(facts.centiseconds, (std::vector<int>{6, 9, 3}));
    EXPECT_EQ(std::make_pair(facts.width, facts.height), std::make_pair(640, 400));
}

TEST(Animation, TheAspectShowsLinesZeroTo199TwiceAndTheScaleEnlargesEveryPixel) {
    AnimationOptions options;
    options.aspect = true;
    options.scale = 2;
    const GifFacts facts = read_gif(animated({screen(1), screen(2)}, options));
    EXPECT_EQ(std::make_pair(facts.width, facts.height), std::make_pair(1280, 800));
    EXPECT_EQ(facts.centiseconds.size(), 2u);
}

// Screens whose frames take every path of the codings: a whole first screen, a band that moves
// (a rectangle with pixels that show through), a recolouring, one frame past the longest time a
// GIF frame can say (its pause frames), and a last one of a few pixels.
std::vector<IndexedImage> varied_screens() {
    std::vector<IndexedImage> screens;
    for (uint32_t k = 0; k < 4; ++k) {
        IndexedImage s = screen(uint8_t(k % 3));
        for (uint32_t y = 40 * k; y < 40 * k + 90; ++y)
            for (uint32_t x = 100 + 7 * k; x < 380; ++x) s.pixels[size_t(y) * s.width + x] = uint8_t(5 + (x ^ y) % 7);
        screens.push_back(s);
    }
    IndexedImage recoloured = screens.back();
    recoloured.palette[5] = {200, 10, 10};
    for (int k = 0; k < 12; ++k) screens.push_back(recoloured);  // 12 x 60 s: more than 655.35 s
    recoloured.pixels[1000] = 15;
    screens.push_back(recoloured);
    return screens;
}

struct SharedRun {
    std::optional<std::vector<uint8_t>> file;
    std::string error;
};

SharedRun run_with(AnimationFormat format, const std::vector<IndexedImage>& screens, exports::FrameShare* share) {
    AnimationOptions options;
    options.delay_ms = 60000;
    options.share = share;
    for (const IndexedImage& s : screens) options.colours.insert(options.colours.end(), s.palette.begin(), s.palette.end());
    Animation animation(format, options);
    SharedRun run;
    for (const IndexedImage& s : screens)
        if (!animation.add_screen(s, run.error)) return run;
    run.file = animation.finish(run.error);
    return run;
}

TEST(Animation, FramesCodedByRunsOfTheirOwnAndWrittenByAnotherGiveTheSameFile) {
    const std::vector<IndexedImage> screens = varied_screens();
    for (AnimationFormat format : {AnimationFormat::gif, AnimationFormat::apng}) {
        SCOPED_TRACE(format == AnimationFormat::gif ? "GIF" : "APNG");
        const SharedRun whole = run_with(format, screens, nullptr);
        ASSERT_TRUE(whole.file) << whole.error;
        std::map<size_t, std::vector<uint8_t>> every;  // each frame's result, from one coding run
        for (unsigned parts : {1u, 3u, 20u}) {
            std::map<size_t, std::vector<uint8_t>> results;
            for (unsigned part = 0; part < parts; ++part) {
                exports::FrameShare share{exports::FrameShare::Role::code, part, parts, {}};
                const SharedRun coded = run_with(format, screens, &share);
                EXPECT_EQ(coded.file, std::vector<uint8_t>{}) << "a coding run writes no file";
                for (auto& [frame, bytes] : share.results) EXPECT_TRUE(results.emplace(frame, bytes).second) << frame;
            }
            exports::FrameShare writing{exports::FrameShare::Role::write, 0, 1, results};
            const SharedRun written = run_with(format, screens, &writing);
            ASSERT_TRUE(written.file) << parts << " parts: " << written.error;
            EXPECT_TRUE(*written.file == *whole.file) << parts << " parts";
            if (parts == 1) every = results;
        }
        // A result lost or cut on the way is said, never written as something else.
        ASSERT_GE(every.size(), 3u);
        for (auto damage : {+[](exports::FrameShare& s) { s.results.erase(2); },
                            +[](exports::FrameShare& s) { s.results[2].pop_back(); },
                            +[](exports::FrameShare& s) { s.results[1].push_back(0); }}) {
            exports::FrameShare writing{exports::FrameShare::Role::write, 0, 1, every};
            damage(writing);
            const SharedRun written = run_with(format, screens, &writing);
            EXPECT_FALSE(written.file);
            EXPECT_EQ(written.error, exports::UNREADABLE_RESULT);
        }
    }
}

Rgb grey(int k) { return {uint8_t(17 * k), uint8_t(17 * k), uint8_t(17 * k)}; }

// `s` with the box at x, y of w x h pixels in index `index`.
IndexedImage with_box(IndexedImage s, uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint8_t index) {
    for (uint32_t row = y; row < y + h; ++row) std::fill_n(&s.pixels[size_t(row) * s.width + x], w, index);
    return s;
}

TEST(ColourCensus, ColoursThatMoreFramesChangeToComeFirstAndUnshownOnesAreLeftOut) {
    // A background of grey 3, then a sprite of greys 5 and 6 moving over it; grey 9 is drawn
    // only in lines past 200 and grey 12 twice in one frame.
    std::vector<IndexedImage> screens{with_box(screen(3), 0, 300, 4, 4, 9)};
    screens.push_back(with_box(with_box(screens[0], 10, 10, 8, 8, 5), 10, 18, 8, 1, 6));
    screens.push_back(with_box(with_box(screens[1], 30, 10, 8, 8, 5), 30, 18, 8, 1, 6));
    screens.push_back(with_box(with_box(screens[2], 50, 10, 8, 8, 5), 60, 10, 1, 1, 12));
    const std::pair<uint32_t, std::vector<Rgb>> cases[] = {
        // 5 and 6 change pixels in three frames and two; 3, 9 and 12 in one, by their pixels.
        {400, {grey(5), grey(6), grey(3), grey(9), grey(12)}},
        {200, {grey(5), grey(6), grey(3), grey(12)}},  // 9 is in lines not shown
    };
    for (const auto& [lines, expected] : cases) {
        exports::ColourCensus whole(lines), boxed(lines);
        for (size_t k = 0; k < screens.size(); ++k) {
            whole.add(screens[k]);
            // Told where each screen may differ, the count is the same.
            boxed.add(screens[k], exports::PixelRect{0, 0, 64, 20}, false);
        }
        EXPECT_EQ(whole.colours(), expected) << lines << " lines";
        EXPECT_EQ(boxed.colours(), expected) << lines << " lines";
    }
    // A new palette counts every pixel whose colour it changes, whatever the box says.
    exports::ColourCensus recoloured(400);
    IndexedImage lighter = screens[0];
    lighter.palette[3] = grey(15);
    recoloured.add(screens[0]);
    recoloured.add(lighter, exports::PixelRect{0, 0, 1, 1}, true);
    EXPECT_EQ(recoloured.colours(), (std::vector<Rgb>{grey(3), grey(15), grey(9)}));
}

// The bytes of the first chunk of `type` in a PNG.
std::string png_chunk(const std::vector<uint8_t>& png, const std::string& type) {
    const std::string bytes(png.begin(), png.end());
    const size_t at = bytes.find(type);
    if (at == std::string::npos || at < 4) return "";
    const size_t length = size_t(uint8_t(bytes[at - 4])) << 24 | size_t(uint8_t(bytes[at - 3])) << 16 |
                          size_t(uint8_t(bytes[at - 2])) << 8 | uint8_t(bytes[at - 1]);
    return bytes.substr(at + 4, length);
}

TEST(Animation, OneTableFilesPutTheMostChangedColoursFirstAndApngLeavesOutTheUnshown) {
    // Greys 3, 5 and 6 shown (a sprite of 5 and 6 moving over 3), black and the rest never.
    std::vector<IndexedImage> screens{screen(3)};
    screens.push_back(with_box(screens[0], 10, 10, 8, 8, 5));
    for (uint32_t x : {30u, 50u}) screens.push_back(with_box(with_box(screens.back(), x, 10, 8, 8, 5), x, 18, 8, 1, 6));
    exports::ColourCensus census(400);
    for (const IndexedImage& s : screens) census.add(s);
    AnimationOptions options;
    options.colours = census.colours();
    std::string error;
    // GIF: the file's table is the first frame's 16 colours, the sprite's first, then grey 3, then
    // the unshown ones in their order.
    const std::vector<uint8_t> gif = animated(screens, options);
    Memory memory{&gif};
    int code = 0;
    GifFileType* file = DGifOpen(&memory, read_memory, &code);
    ASSERT_TRUE(file && DGifSlurp(file) == GIF_OK);
    ASSERT_TRUE(file->SColorMap);
    ASSERT_EQ(file->SColorMap->ColorCount, 16);
    std::vector<Rgb> table;
    for (int k = 0; k < 5; ++k)
        table.push_back({file->SColorMap->Colors[k].Red, file->SColorMap->Colors[k].Green, file->SColorMap->Colors[k].Blue});
    EXPECT_EQ(table, (std::vector<Rgb>{grey(5), grey(6), grey(3), grey(0), grey(1)}));
    DGifCloseFile(file, &code);
    // APNG of greys: black, shown by no frame, is the level that shows through.
    Animation apng(AnimationFormat::apng, options);
    for (const IndexedImage& s : screens) ASSERT_TRUE(apng.add_screen(s, error)) << error;
    auto png = apng.finish(error);
    ASSERT_TRUE(png) << error;
    EXPECT_EQ(png_chunk(*png, "tRNS"), std::string(2, '\0'));
    // A colour left out of the list is refused, not written as another.
    options.colours = {grey(5), grey(6)};
    Animation short_of_one(AnimationFormat::apng, options);
    bool added = true;
    for (const IndexedImage& s : screens) added = added && short_of_one.add_screen(s, error);
    EXPECT_FALSE(added && short_of_one.finish(error));
    EXPECT_EQ(error, "a frame shows a colour that the colours given for the animation leave out");
}

TEST(Animation, FinishingWithoutAScreenSaysSo) {
    Animation animation(AnimationFormat::apng, AnimationOptions{});
    std::string error;
    EXPECT_FALSE(animation.finish(error));
    EXPECT_EQ(error, "no frames");
}

}  // namespace
}  // namespace planox::test
