// zr7 animate: every frame of the GIF, APNG and WebP files, decoded by Pillow, against the screen
// zr7 render --entry k draws, and every frame's time; and the progress a long run shows.
#include <algorithm>
#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <sstream>

#include "tests/support/terminal_run.h"
#include "tests/tools/tool_fixtures.h"

namespace planox::test {
namespace {

namespace fs = std::filesystem;

const fs::path SAMPLES = fs::path(PLANOX_SOURCE_DIR) / "samples";
constexpr char PYTHON[] = "/usr/bin/python3";  // Debian's, which has python3-pil

struct Decoded {
    std::string format;
    uint32_t width = 0, height = 0;
    std::string loop;
    std::vector<uint32_t> durations;
    std::vector<std::string> frames;  // RGB bytes
};

// Decoded by Pillow (and the APNG composer of decode_animation.py), or with `tool` ("ffmpeg",
// "apngdis") by a decoder made elsewhere.
Decoded decode(const fs::path& file, const fs::path& dir, const std::string& tool = "") {
    Decoded d;
    fs::create_directories(dir);
    const fs::path scripts = fs::path(PLANOX_SOURCE_DIR) / "tests/tools";
    RunResult r = tool.empty() ? run_program(PYTHON, {(scripts / "decode_animation.py").string(), file.string(), dir.string()})
                               : run_program(PYTHON, {(scripts / "decode_independent.py").string(), tool, file.string(),
                                                      dir.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    std::istringstream lines(r.out);
    lines >> d.format >> d.width >> d.height >> d.loop;
    for (uint32_t ms; lines >> ms;) {
        char name[32];
        std::snprintf(name, sizeof name, "frame%04zu.rgb", d.durations.size());
        d.durations.push_back(ms);
        d.frames.push_back(read_file(dir / name));
    }
    return d;
}

std::string rendered(const fs::path& container, size_t entry, const std::vector<std::string>& options,
                     const fs::path& dir) {
    std::vector<std::string> args{"render", container, dir / "r.png", "--entry", std::to_string(entry)};
    args.insert(args.end(), options.begin(), options.end());
    RunResult r = run_zr7(args);
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<uint8_t> rgb = rgb_pixels(read_png(dir / "r.png"));
    return std::string(rgb.begin(), rgb.end());
}

// Decoded frames, each repeated for as many entries as its time covers, must be the rendered
// screens of entries from..to, and no two neighbours alike (they would have been merged).
void expect_frames(const fs::path& container, const fs::path& out, size_t from, size_t to, uint32_t delay,
                   const std::vector<std::string>& options, const fs::path& dir, const std::string& what) {
    Decoded d = decode(out, dir / "decoded");
    ASSERT_FALSE(d.frames.empty()) << what;
    size_t entry = from;
    for (size_t f = 0; f < d.frames.size(); ++f) {
        EXPECT_EQ(d.durations[f] % delay, 0u) << what << " frame " << f << " lasts " << d.durations[f];
        if (f > 0) {
            EXPECT_NE(d.frames[f], d.frames[f - 1]) << what << ": frames " << f - 1 << " and " << f << " alike";
        }
        for (uint32_t shown = 0; shown < d.durations[f]; shown += delay, ++entry) {
            ASSERT_LE(entry, to) << what << ": more frames than entries";
            ASSERT_TRUE(d.frames[f] == rendered(container, entry, options, dir))
                << what << ": frame " << f << " is not the screen of entry " << entry;
        }
    }
    EXPECT_EQ(entry, to + 1) << what << ": frames end before the last entry";
}

struct Containers {
    TempDir dir;
    fs::path demo, fade, late;
    Containers() {
        RunOptions in_samples;
        in_samples.cwd = SAMPLES;
        demo = dir / "demo.zr7";
        EXPECT_EQ(run_planox({demo, "@demo.rsp"}, in_samples).status, 0);
        // A sprite moved over 40 passes, then its colours faded in eight steps.
        fade = dir / "fade.zr7";
        EXPECT_EQ(run_planox({fade, "title"}, in_samples).status, 0);
        EXPECT_EQ(run_planox({"-S25,120,32,167", "-F1,2,40", fade, "sprite"}, in_samples).status, 0);
        EXPECT_EQ(run_planox({"-M0,100,8", "-R", fade, "low&high"}, in_samples).status, 0);
        // Pictures first, their palette after them.
        late = dir / "late.zr7";
        EXPECT_EQ(run_planox({late, "title"}, in_samples).status, 0);
        EXPECT_EQ(run_planox({late, "title2", "title"}, in_samples).status, 0);
        EXPECT_EQ(run_planox({"-R", late, "pal.rgb"}, in_samples).status, 0);
    }
};

size_t entries_of(const fs::path& container) {
    RunResult r = run_zr7({"check", container});
    size_t n = 0;
    std::sscanf(r.out.c_str() + r.out.find("intact, ") + 8, "%zu", &n);
    return n;
}

TEST(Animate, EveryFrameIsTheScreenRenderDrawsForItsEntries) {
    Containers c;
    for (const fs::path& container : {c.demo, c.fade, c.late}) {
        const size_t last = entries_of(container);
        ASSERT_GT(last, 2u);
        for (const char* extension : {".gif", ".png", ".webp"}) {
            const std::string what = container.filename().string() + " as " + extension;
            const fs::path out = c.dir / ("out" + std::string(extension));
            RunResult r = run_zr7({"animate", container, out});
            ASSERT_EQ(r.status, 0) << what << ": " << r.err;
            expect_frames(container, out, 1, last, 100, {}, c.dir.path(), what);
        }
    }
}

// The containers a collector meets: many kinds of entries ("demo"), one picture moved over 30
// passes ("passes"), a palette fade in and out ("fade"), a 200-line picture ("low200", animated
// and rendered with --aspect), pictures with no palette entry ("no_palette"), and 300 entries
// ("many"). Each is made in `dir` on its own.
const std::vector<std::string> COLLECTION = {"demo", "passes", "fade", "low200", "no_palette", "many"};

struct Collected {
    fs::path container;
    std::vector<std::string> options;  // of animate and render
};

Collected collected(const TempDir& dir, const std::string& name) {
    RunOptions in_samples;
    in_samples.cwd = SAMPLES;
    const std::string path = (dir / (name + ".zr7")).string();
    auto planox = [&](std::vector<std::string> args) {
        RunResult r = run_planox(args, in_samples);
        EXPECT_EQ(r.status, 0) << name << ": " << r.err;
    };
    if (name == "demo") {
        planox({path, "@demo.rsp"});
    } else if (name == "passes") {
        planox({"-R", path, "title"});
        planox({path, "title"});
        planox({"-S25,120,32,167", "-F1,2,30", path, "sprite"});
    } else if (name == "fade") {
        planox({"-R", "-M0,100,24", path, "low&high"});
        planox({path, "title"});
        planox({"-R", "-M100,0,24", path, "low&high"});
    } else if (name == "low200") {
        // low.mag marked as a 200-line picture.
        std::string low = read_file(SAMPLES / "low.mag");
        low[low.find('\0', 8) + 3] |= 0x01;
        write_file(dir / "low200.mag", low);
        planox({"-R", path, (dir / "low200.mag").string()});
        planox({path, (dir / "low200.mag").string()});
        return {path, {"--aspect"}};
    } else if (name == "no_palette") {
        planox({path, "title"});
        planox({path, "title2", "title"});
    } else if (name == "many") {
        std::string jobs;
        for (int k = 1; k < 299; ++k)
            jobs += "-S" + std::to_string(k % 60) + "," + std::to_string(k % 30 * 4) + "," + std::to_string(k % 60 + 8) +
                    "," + std::to_string(k % 30 * 4 + 40) + " sprite\n";
        write_file(dir / "many.rsp", jobs);
        planox({"-R", path, "title"});
        planox({path, "title"});
        planox({path, "@" + (dir / "many.rsp").string()});
    }
    return {path, {}};
}

// Every entry's screen as render draws it, rendered once.
std::vector<std::string> screens_of(const fs::path& container, const std::vector<std::string>& options,
                                    const fs::path& dir) {
    std::vector<std::string> screens;
    for (size_t entry = 1, last = entries_of(container); entry <= last; ++entry)
        screens.push_back(rendered(container, entry, options, dir));
    return screens;
}

// GIF and APNG as ffmpeg composes them (Debian's 5.1, with which people turn animations into
// video), APNG also as apngdis does, and WebP as libwebp's demuxer through Pillow: each frame, for
// as many entries as its time covers, is the screen render draws for them.
class AnimateCollection : public testing::TestWithParam<std::string> {};

TEST_P(AnimateCollection, DecodersMadeElsewhereShowItAsRenderDraws) {
    TempDir dir;
    const Collected c = collected(dir, GetParam());
    const std::string& name = GetParam();
    const std::vector<std::string> screens = screens_of(c.container, c.options, dir.path());
    ASSERT_GT(screens.size(), 1u) << name;
    const std::pair<const char*, std::vector<std::string>> formats[] = {
        {".gif", {"ffmpeg"}}, {".png", {"ffmpeg", "apngdis"}}, {".webp", {""}}};
    for (const auto& [extension, decoders] : formats) {
        const fs::path out = dir / ("out" + std::string(extension));
        std::vector<std::string> args{"animate", c.container, out};
        args.insert(args.end(), c.options.begin(), c.options.end());
        RunResult r = run_zr7(args);
        ASSERT_EQ(r.status, 0) << name << extension << ": " << r.err;
        for (const std::string& decoder : decoders) {
            const std::string what = name + extension + " by " + (decoder.empty() ? "Pillow" : decoder);
            Decoded d = decode(out, dir / "decoded", decoder);
            ASSERT_FALSE(d.frames.empty()) << what;
            size_t entry = 0;
            for (size_t f = 0; f < d.frames.size(); ++f) {
                ASSERT_EQ(d.durations[f] % 100, 0u) << what << ": frame " << f << " lasts " << d.durations[f];
                for (uint32_t shown = 0; shown < d.durations[f]; shown += 100, ++entry) {
                    ASSERT_LT(entry, screens.size()) << what << ": more frames than entries";
                    ASSERT_TRUE(d.frames[f] == screens[entry])
                        << what << ": frame " << f << " is not the screen of entry " << entry + 1;
                }
            }
            EXPECT_EQ(entry, screens.size()) << what << ": the frames end before the last entry";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Containers, AnimateCollection, testing::ValuesIn(COLLECTION),
                         [](const testing::TestParamInfo<std::string>& param) { return param.param; });

// What people make of the same frames without zr7 (ImageMagick then gifsicle -O3, apngasm,
// img2webp -lossless) is no smaller than zr7's file. One gap is known and held to its size: the
// palette fade's APNG, where apngasm's 7-Zip deflate packs the same kind of rows about 1.8 %
// smaller than libdeflate's best level. Skipped where the tools are not installed.
TEST_P(AnimateCollection, NoBiggerThanThePeerToolsMakeOfTheSameFrames) {
    const char* tools[] = {"/usr/bin/convert", "/usr/bin/gifsicle", "/usr/bin/apngasm", "/usr/bin/img2webp"};
    for (const char* tool : tools)
        if (!fs::exists(tool)) GTEST_SKIP() << "no " << tool;
    TempDir dir;
    const std::string& name = GetParam();
    const Collected c = collected(dir, name);
    const fs::path frames = dir / "frames";
    fs::create_directories(frames);
    for (size_t entry = 1, last = entries_of(c.container); entry <= last; ++entry) {
        char file[32];
        std::snprintf(file, sizeof file, "f%04zu.png", entry);
        std::vector<std::string> args{"render", c.container, frames / file, "--entry", std::to_string(entry)};
        args.insert(args.end(), c.options.begin(), c.options.end());
        ASSERT_EQ(run_zr7(args).status, 0) << name;
    }
    struct Peer {
        const char* extension;
        std::string command;  // run in `dir`, writing ref + extension
        double allowed;       // how much bigger zr7's file may be
    };
    const Peer peers[] = {
        {".gif", "/usr/bin/convert -delay 10 -loop 0 frames/f*.png im.gif && /usr/bin/gifsicle -O3 im.gif -o ref.gif", 1.0},
        {".png", "/usr/bin/apngasm ref.png frames/f*.png 1 10", name == "fade" ? 1.019 : 1.0},
        {".webp", "/usr/bin/img2webp -loop 0 -lossless -d 100 frames/f*.png -o ref.webp", 1.0},
    };
    for (const Peer& peer : peers) {
        RunOptions in_dir;
        in_dir.cwd = dir.path();
        RunResult made = run_program("/bin/sh", {"-c", peer.command}, in_dir);
        ASSERT_EQ(made.status, 0) << name << peer.extension << ": " << made.err;
        const fs::path out = dir / ("out" + std::string(peer.extension));
        std::vector<std::string> args{"animate", c.container, out};
        args.insert(args.end(), c.options.begin(), c.options.end());
        ASSERT_EQ(run_zr7(args).status, 0) << name << peer.extension;
        const auto ours = fs::file_size(out), theirs = fs::file_size(dir / ("ref" + std::string(peer.extension)));
        EXPECT_LE(double(ours), double(theirs) * peer.allowed) << name << peer.extension << ": " << ours << " bytes against " << theirs;
    }
}

// Chromium's own decoder (the browser's ImageDecoder, run headless) shows the same frames at the
// same times, in all three formats. Skipped where no Chromium is installed.
TEST(Animate, ChromiumShowsTheFramesRenderDraws) {
    constexpr char CHROMIUM[] = "/usr/bin/chromium";
    if (!fs::exists(CHROMIUM)) GTEST_SKIP() << "no " << CHROMIUM;
    TempDir dir;
    for (const char* name : {"demo", "passes", "low200"}) {
        const Collected item = collected(dir, name);
        const fs::path& container = item.container;
        const fs::path frames = dir / (std::string(name) + "_frames");
        fs::create_directories(frames);
        for (size_t entry = 1, last = entries_of(container); entry <= last; ++entry) {
            char file[32];
            std::snprintf(file, sizeof file, "f%04zu.png", entry);
            std::vector<std::string> args{"render", container, frames / file, "--entry", std::to_string(entry)};
            args.insert(args.end(), item.options.begin(), item.options.end());
            ASSERT_EQ(run_zr7(args).status, 0) << name;
        }
        for (const char* extension : {".gif", ".png", ".webp"}) {
            const fs::path out = dir / (std::string(name) + extension);
            std::vector<std::string> args{"animate", container, out};
            args.insert(args.end(), item.options.begin(), item.options.end());
            ASSERT_EQ(run_zr7(args).status, 0) << name << extension;
            RunResult r = run_program(PYTHON, {(fs::path(PLANOX_SOURCE_DIR) / "tests/tools/chromium_frames.py").string(),
                                               out.string(), frames.string()});
            EXPECT_EQ(r.status, 0) << name << extension << ": " << r.out << r.err;
        }
    }
}

// --palette and --mag mean what they mean to render: every frame in those colours.
TEST(Animate, PaletteAndMagChooseTheColoursOfEveryFrame) {
    Containers c;
    const std::string mag = (SAMPLES / "title.mag").string();
    struct Case {
        std::vector<std::string> colours;
        int status;
        std::string says;
    } cases[] = {
        {{"--mag", mag}, 0, ""},
        {{"--palette", "1"}, 2, "entry 1 is not a palette entry"},
        {{"--palette", "3", "--mag", mag}, 2, "give one"},
        {{"--mag", (c.dir / "missing.mag").string()}, 3, "missing.mag"},
    };
    for (const Case& k : cases) {
        const std::string what = k.colours[0] + " " + k.colours[1];
        for (const char* extension : {".gif", ".png", ".webp"}) {
            const fs::path out = c.dir / ("out" + std::string(extension));
            fs::remove(out);
            std::vector<std::string> args{"animate", c.late, out};
            args.insert(args.end(), k.colours.begin(), k.colours.end());
            RunResult r = run_zr7(args);
            ASSERT_EQ(r.status, k.status) << what << ": " << r.err;
            if (k.status != 0) {
                EXPECT_NE(r.err.find(k.says), std::string::npos) << what << ": " << r.err;
                EXPECT_FALSE(fs::exists(out)) << what;
                continue;
            }
            // late.zr7: two pictures, then a palette entry that --mag overrides, so the palette
            // entry changes nothing and the last two entries are one frame.
            expect_frames(c.late, out, 1, entries_of(c.late), 100, k.colours, c.dir.path(), what + extension);
        }
    }
    // A palette entry asked for by number.
    const fs::path out = c.dir / "fade.gif";
    ASSERT_EQ(run_zr7({"animate", c.fade, out, "--palette", "43", "--from", "38"}).status, 0);
    expect_frames(c.fade, out, 38, entries_of(c.fade), 100, {"--palette", "43"}, c.dir.path(), "--palette 43");
}

// At --scale 4 frames that each change the whole screen (a palette fade) come and go: APNG and
// WebP stay within an address space of 1 GiB (holding a frame per processor took more), and out
// of memory is status 4.
TEST(Animate, MemoryStaysWithinAFewFramesWhateverTheLength) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "address-space limit not usable under AddressSanitizer";
#else
    TempDir dir;
    const fs::path container = collected(dir, "fade").container;
    for (const char* extension : {".png", ".webp"}) {
        const fs::path out = dir / ("big" + std::string(extension));
        RunOptions limited;
        limited.address_space_limit = uint64_t{1} << 30;
        RunResult r = run_program(ZR7_BINARY, {"animate", container.string(), out.string(), "--scale", "4", "--from", "25", "--to", "30"},
                                  limited);
        EXPECT_EQ(r.status, 0) << extension << ": " << r.err;
        const std::string bytes = read_file(out);
        EXPECT_TRUE(bytes.rfind(extension == std::string(".png") ? "\x89PNG" : "RIFF", 0) == 0) << extension;

        RunOptions starved;
        starved.address_space_limit = uint64_t{96} << 20;
        fs::remove(out);
        r = run_program(ZR7_BINARY, {"animate", container.string(), out.string(), "--scale", "8"}, starved);
        EXPECT_EQ(r.status, 4) << extension << ": " << r.err;
        EXPECT_NE(r.err.find("out of memory"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(out)) << extension;
    }
#endif
}

TEST(Animate, RangeDelayScaleAspectAndLoops) {
    Containers c;
    struct Case {
        std::vector<std::string> options;
        size_t from, to;
        uint32_t delay;
        std::vector<std::string> render_options;
        const char* loop[3];  // as Pillow reports it for GIF, APNG, WebP
    } cases[] = {
        {{"--from", "5", "--to", "20", "--delay", "40"}, 5, 20, 40, {}, {"0", "0", "0"}},
        {{"--to", "12", "--scale", "2", "--loop", "1"}, 1, 12, 100, {"--scale", "2"}, {"none", "1", "1"}},
        {{"--from=30", "--aspect", "--loop=3"}, 30, 49, 100, {"--aspect"}, {"2", "3", "3"}},
    };
    const char* extensions[] = {".gif", ".png", ".webp"};
    for (const Case& k : cases)
        for (int f = 0; f < 3; ++f) {
            const std::string what = k.options[0] + " " + k.options[1] + " as " + extensions[f];
            const fs::path out = c.dir / ("out" + std::string(extensions[f]));
            std::vector<std::string> args{"animate", c.fade, out};
            args.insert(args.end(), k.options.begin(), k.options.end());
            RunResult r = run_zr7(args);
            ASSERT_EQ(r.status, 0) << what << ": " << r.err;
            expect_frames(c.fade, out, k.from, k.to, k.delay, k.render_options, c.dir.path(), what);
            EXPECT_EQ(decode(out, c.dir / "loop").loop, k.loop[f]) << what;
        }
}

// Browsers show a GIF frame of 0 or 1 hundredth for 100 ms. Frames that would round to less than
// 2 hundredths are merged into the next, which keeps the animation's length; standard error says
// what was done. A time that needs no merging is kept as it was.
TEST(Animate, GifFramesLastAtLeastTwoHundredthsAndTheWholeKeepsItsLength) {
    Containers c;
    struct Case {
        uint32_t delay;
        uint32_t length;  // the exact length of 8 frames, rounded to hundredths
        bool merges;
    } cases[] = {{15, 120, true}, {10, 80, true}, {5, 40, true}, {1, 10, true}, {20, 160, false}, {25, 200, false}};
    std::vector<std::string> screens;
    for (size_t entry = 2; entry <= 9; ++entry) screens.push_back(rendered(c.fade, entry, {}, c.dir.path()));
    for (const Case& k : cases) {
        const std::string what = "--delay " + std::to_string(k.delay);
        const fs::path out = c.dir / "out.gif";
        RunResult r = run_zr7({"animate", c.fade, out, "--from", "2", "--to", "9", "--delay", std::to_string(k.delay)});
        ASSERT_EQ(r.status, 0) << what << ": " << r.err;
        EXPECT_EQ(r.err.find("merged into the next") != std::string::npos, k.merges) << what << ": " << r.err;
        if (k.merges) {
            EXPECT_NE(r.err.find("lasts " + std::to_string(std::max(k.length, 20u)) + " ms"), std::string::npos) << r.err;
        }
        Decoded d = decode(out, c.dir / "decoded");
        ASSERT_FALSE(d.frames.empty()) << what;
        uint32_t elapsed = 0;
        size_t last_entry = 0;
        for (size_t f = 0; f < d.frames.size(); ++f) {
            EXPECT_GE(d.durations[f], 20u) << what << ": frame " << f;
            // Each frame is a later entry's screen than the frame before, shown no later than
            // that entry's exact start rounded.
            auto at = std::find(screens.begin() + std::ptrdiff_t(last_entry), screens.end(), d.frames[f]);
            ASSERT_NE(at, screens.end()) << what << ": frame " << f << " is no later entry's screen";
            last_entry = size_t(at - screens.begin()) + 1;
            EXPECT_LE(elapsed, (k.delay * (last_entry - 1) + 5) / 10 * 10) << what << ": frame " << f << " comes late";
            elapsed += d.durations[f];
        }
        EXPECT_EQ(last_entry, screens.size()) << what << ": the last frame is not the last entry's screen";
        EXPECT_EQ(elapsed, std::max(k.length, 20u)) << what;
        if (!k.merges) {
            EXPECT_EQ(d.frames.size(), screens.size()) << what;
        }
    }
}

TEST(Animate, DamagedContainerGivesTheFramesBeforeTheDamageAndFailsAsRenderDoes) {
    Containers c;
    const size_t whole = entries_of(c.late);
    // A partial tail, and an image whose stream lost its end code.
    std::string bytes = read_file(c.late);
    write_file(c.dir / "tail.zr7", bytes + bytes.substr(40, 30));
    std::vector<uint8_t> broken = container_header("me") + image_entry(1, "bad", {0x00});
    write_file(c.dir / "stream.zr7", bytes + std::string(broken.begin() + 40, broken.end()));
    for (const char* name : {"tail.zr7", "stream.zr7"}) {
        const fs::path damaged = c.dir / name;
        RunResult render = run_zr7({"render", damaged, c.dir / "r.png"});
        ASSERT_EQ(render.status, 1) << name;
        for (const char* extension : {".gif", ".png", ".webp"}) {
            const fs::path out = c.dir / ("damaged" + std::string(extension));
            RunResult r = run_zr7({"animate", damaged, out});
            EXPECT_EQ(r.status, 1) << name << extension;
            // The same finding, in the same words, as render's.
            const size_t at = render.err.find("entry");
            const std::string finding = render.err.substr(at, render.err.find_first_of(";\n", at) - at);
            EXPECT_NE(r.err.find(finding), std::string::npos) << r.err << render.err;
            expect_frames(damaged, out, 1, whole, 100, {}, c.dir.path(), std::string(name) + extension);
        }
    }
}

// Progress goes to standard error at a terminal once a run has passed a second, and never into a
// pipe. To make the run that long on any machine, strace holds its first read of the container
// after the look at standard error (where the run's clock starts) for 1.2 s.
TEST(Animate, ShowsProgressOnlyAtATerminalOnceARunPassesASecond) {
    using namespace std::chrono_literals;
    constexpr char STRACE[] = "/usr/bin/strace";
    constexpr auto HELD = 1200ms;
    Containers c;
    const fs::path container = fs::canonical(c.fade);
    const size_t last = 5;  // a few frames keep the sanitizer build quick
    const std::map<std::string, std::string> env = {{"ASAN_OPTIONS", "detect_leaks=0"}};  // no leak check under ptrace
    const std::vector<std::string> animate = {ZR7_BINARY, "animate", container, c.dir / "out.gif",
                                              "--to", std::to_string(last)};

    // The container's reads before that look.
    RunOptions options;
    options.env = env;
    // -f: frames are prepared on a thread of their own, which does the reads.
    std::vector<std::string> args = {"-f", "-qq", "-y", "-o", c.dir / "calls", "-e", "trace=pread64,ioctl"};
    args.insert(args.end(), animate.begin(), animate.end());
    ASSERT_EQ(run_program(STRACE, args, options).status, 0);
    std::istringstream calls(read_file(c.dir / "calls"));
    const std::string on_container = std::string("<") + container.string() + ">";
    size_t reads = 0, before_look = 0;
    bool looked = false;
    for (std::string line; std::getline(calls, line);) {
        // Lines of every thread, each led by its id.
        if (line.find(" pread64(") != std::string::npos && line.find(on_container) != std::string::npos) ++reads;
        if (line.find(" ioctl(2<") != std::string::npos && line.find("TCGETS") != std::string::npos) {
            before_look = reads;
            looked = true;
        }
    }
    ASSERT_TRUE(looked) << "no look at standard error:\n" << read_file(c.dir / "calls");

    args = {"-f", "-qq", "-o", "/dev/null", "-P", container, "-e", "trace=pread64", "-e",
            "inject=pread64:delay_enter=" + std::to_string(std::chrono::microseconds(HELD).count()) +
                ":when=" + std::to_string(before_look + 1)};
    args.insert(args.end(), animate.begin(), animate.end());
    TerminalRun terminal = run_on_terminal(STRACE, args, env);
    EXPECT_EQ(terminal.status, 0) << terminal.output;
    // Lines written over each other, then a line end.
    const std::regex progress("(\\rzr7: animate: entry [0-9]+ of " + std::to_string(last) + ")+\n");
    EXPECT_TRUE(std::regex_match(terminal.output, progress)) << terminal.output;
    // A run of a few entries, well under a second, shows nothing.
    TerminalRun quick = run_on_terminal(ZR7_BINARY, {"animate", c.late, c.dir / "quick.gif"}, env);
    EXPECT_EQ(quick.status, 0) << quick.output;
    EXPECT_EQ(quick.output, "");

    const auto start = std::chrono::steady_clock::now();
    RunResult piped = run_program(STRACE, args, options);
    EXPECT_GE(std::chrono::steady_clock::now() - start, HELD);
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.err, "");
}

// The bytes do not depend on how many frames are coded at once: -j 1, -j 3 and the default (the
// processors of the affinity mask) write the same files.
TEST(Animate, ThreadsChangeNoByte) {
    Containers c;
    for (const char* extension : {".gif", ".png", ".webp"}) {
        std::vector<std::string> files;
        for (const std::vector<std::string>& threads : std::vector<std::vector<std::string>>{{"-j", "1"}, {"-j", "3"}, {}}) {
            const fs::path out = c.dir / ("out" + std::string(extension));
            std::vector<std::string> args{"animate", c.fade, out, "--from", "36"};  // passes, then the palette mix
            args.insert(args.end(), threads.begin(), threads.end());
            ASSERT_EQ(run_zr7(args).status, 0) << extension;
            files.push_back(read_file(out));
        }
        EXPECT_TRUE(files[0] == files[1] && files[1] == files[2]) << extension;
    }
}

TEST(Animate, RefusesWhatItCannotWrite) {
    Containers c;
    const fs::path empty = c.dir / "empty.zr7";
    write_file(empty, read_file(c.late).substr(0, 40));  // the header alone
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string says;
    } cases[] = {
        {{c.late, c.dir / "x.bmp"}, 2, "must end in .gif, .png or .webp"},
        {{c.late, c.dir / "x.gif", "--to", "9"}, 2, "the container has 3 entries"},
        {{c.late, c.dir / "x.gif", "--from", "3", "--to", "2"}, 2, "comes after"},
        {{c.late, c.dir / "x.gif", "--from", "4"}, 2, "--from 4 is past the last entry, 3"},
        {{c.late, c.dir / "x.gif", "--delay", "0"}, 2, "--delay takes a number"},
        {{c.late, c.late}, 2, "not written over"},
        {{c.late, c.dir / "no" / "x.gif"}, 3, "cannot write"},
        {{empty, c.dir / "x.gif"}, 2, "empty.zr7 has no entries, so there is nothing to animate"},
        {{c.late, c.dir / "x.gif", "-j", "0"}, 2, "-j takes a number from 1 to 256"},
    };
    for (const Case& k : cases) {
        std::vector<std::string> args{"animate"};
        args.insert(args.end(), k.args.begin(), k.args.end());
        RunResult r = run_zr7(args);
        EXPECT_EQ(r.status, k.status) << k.says << ": " << r.err;
        EXPECT_NE(r.err.find(k.says), std::string::npos) << r.err;
    }
}

}  // namespace
}  // namespace planox::test
