// The page's exports, through zr7's own encoders: a screen as the PNG zr7 render writes, and a
// container's entries as the GIF, APNG or WebP zr7 animate writes. They build as a wasm of their
// own (with giflib, libdeflate, libwebp, libpng and zlib), fetched only when the page first
// exports, so the core the page loads on every visit stays small.
//
// Results go out as in planox_web.cpp: a record of 32-bit words, texts beside it (pe_text).
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "common/working_image.h"
#include "container/entry_walk.h"
#include "export/animation.h"
#include "export/colour_census.h"
#include "export/png_io.h"
#include "export/screen_scale.h"
#include "inspect/container_fault.h"
#include "inspect/entry_index.h"
#include "inspect/entry_types.h"
#include "inspect/screen_colours.h"
#include "inspect/screen_picture.h"
#include "inspect/screen_player.h"
#include "inspect/walk_fault.h"

#include <emscripten/emscripten.h>

namespace {

using namespace planox;


// How an animation's frames are coded (pe_animation_begin's `role`).
constexpr uint32_t WHOLE_FILE = 0, CODING = 1, WRITING = 2;

// What the last call produced.
std::vector<uint32_t> record;
std::vector<std::string> texts;

uint32_t* finish() {
    record.insert(record.begin(), static_cast<uint32_t>(record.size()));
    return record.data();
}

uint32_t* fail(std::initializer_list<uint32_t> words, std::string why) {
    record = words;
    texts = {std::move(why)};
    return finish();
}

uint32_t address(const std::vector<uint8_t>& bytes) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(bytes.data())); }

// 48 bytes of colours passed in: 8-bit levels, or with `levels` as a palette entry stores them.
std::vector<Rgb> given_colours(const uint8_t* colours, int levels) {
    if (levels) return palette_from_entry({colours, PALETTE_BYTES});
    std::vector<Rgb> palette;
    for (size_t k = 0; k < PALETTE_COLOURS; ++k) palette.push_back({colours[3 * k], colours[3 * k + 1], colours[3 * k + 2]});
    return palette;
}

// An animation being made: a copy of the container replayed entry by entry, each screen handed
// to the animation as zr7 animate hands it; the colours fixed when they were picked.
struct AnimationJob {
    AnimationJob(std::vector<uint8_t> copy, exports::AnimationFormat format, exports::AnimationOptions options,
                 std::optional<std::vector<Rgb>> colours, std::optional<exports::FrameShare> part)
        : bytes(std::move(copy)), picked(std::move(colours)), share(std::move(part)),
          animation(format, with_colours(format, options)) {}

    // The screen after the player's entry, in the colours the animation shows it in.
    IndexedImage screen_of(const ScreenPlayer& at) const {
        IndexedImage screen = screen_picture(at.screen());
        screen.palette = picked ? *picked : at.colours().palette;
        return screen;
    }

    // As zr7 animate takes them: for GIF and APNG the colours counted in a replay of every screen
    // the animation will show, for WebP those of every palette entry (or the ones picked).
    exports::AnimationOptions with_colours(exports::AnimationFormat format, exports::AnimationOptions options) {
        if (share) options.share = &*share;
        if (format != exports::AnimationFormat::webp) {
            exports::ColourCensus census(options.aspect ? exports::SHORT_SCREEN_LINES : uint32_t(SCREEN_LINES));
            // Only an image entry draws: after a palette entry the screen is the one before in
            // the colours now in force, which the census looks at only when they differ.
            ScreenPlayer counting{*index};
            IndexedImage screen;
            while (counting.index() < index->entries() && counting.next()) {
                if (is_image_entry(counting.type()) || screen.pixels.empty()) {
                    screen = screen_of(counting);
                    census.add(screen);
                } else {
                    screen.palette = picked ? *picked : counting.colours().palette;
                    census.add(screen, exports::PixelRect{}, true);
                }
            }
            options.colours = census.colours();
        } else if (picked) {
            const std::set<Rgb> distinct(picked->begin(), picked->end());
            options.colours.assign(distinct.begin(), distinct.end());
        } else {
            options.colours = index->colours();
        }
        return options;
    }

    std::vector<uint8_t> bytes;
    std::unique_ptr<EntryIndex> index = index_of_bytes(bytes);
    std::optional<std::vector<Rgb>> picked;
    std::optional<exports::FrameShare> share;  // when workers share the coding of the frames
    ScreenPlayer player{*index};
    exports::Animation animation;
    std::vector<uint8_t> file;
};

std::map<uint32_t, std::unique_ptr<AnimationJob>> jobs;
uint32_t next_handle = 1;

}  // namespace

extern "C" {

// Starts an animation of a container's entries as zr7 animate makes it: `format` 0 GIF, 1 APNG,
// 2 WebP; each screen `delay_ms`; with `aspect`, lines 0 to 199 at double height. Colours: the
// 48 bytes at `colours` when not null (8-bit levels, or with `levels` as a palette entry stores
// them), else palette entry `palette_entry` when not 0, else each screen's own as zr7 render
// shows it. `role` 0 makes the whole file; with GIF and APNG, 1 codes only the frames k with
// k % `parts` == `part` (pe_animation_results gives them once finished, the file being empty),
// and 2 writes the file from every frame's result handed over with pe_animation_give. Record:
// status (0, or 1 with the reason as text 0), the handle, the number of whole entries (the frames
// stop before a damaged one).
EMSCRIPTEN_KEEPALIVE uint32_t* pe_animation_begin(const uint8_t* bytes, uint32_t size, uint32_t format,
                                                  uint32_t delay_ms, int aspect, uint32_t palette_entry,
                                                  const uint8_t* colours, int levels, uint32_t role, uint32_t part,
                                                  uint32_t parts) {
    std::vector<uint8_t> copy(bytes, bytes + size);
    const std::unique_ptr<EntryIndex> index = index_of_bytes(copy);
    if (index->stop() && index->stop()->index == 0) return fail({1}, index->stop()->problem);
    if (index->entries() == 0) return fail({1}, "the container has no entries");
    WalkStatus status = WalkStatus::ok;
    std::optional<ContainerEntry> chosen;
    if (palette_entry && palette_entry <= index->entries() && index->type(palette_entry) == ENTRY_PALETTE)
        chosen = index->entry(palette_entry, false, status);
    if (palette_entry && !chosen) return fail({1}, not_a_palette_line(palette_entry));
    std::optional<std::vector<Rgb>> picked;
    if (colours) picked = given_colours(colours, levels);
    else if (palette_entry) picked = palette_from_entry(chosen->data);

    exports::AnimationOptions options;
    options.delay_ms = delay_ms;
    options.aspect = aspect != 0;
    const auto kind = format == 0   ? exports::AnimationFormat::gif
                      : format == 1 ? exports::AnimationFormat::apng
                                    : exports::AnimationFormat::webp;
    std::optional<exports::FrameShare> share;
    if (role != WHOLE_FILE) {
        if (kind == exports::AnimationFormat::webp) return fail({1}, "WebP frames are coded in one run");
        if (role != CODING && role != WRITING) return fail({1}, "no such role");
        if (role == CODING && part >= parts) return fail({1}, "the part is not one of the parts");
        share.emplace();
        share->role = role == CODING ? exports::FrameShare::Role::code : exports::FrameShare::Role::write;
        share->part = part;
        share->parts = parts;
    }
    const uint32_t handle = next_handle++;
    auto job = std::make_unique<AnimationJob>(std::move(copy), kind, options, std::move(picked), std::move(share));
    texts.clear();
    record = {0, handle, static_cast<uint32_t>(job->index->entries())};
    jobs[handle] = std::move(job);
    return finish();
}

// Replays up to `count` more entries into the animation. Record: status (0 more to come, 1 every
// entry it can show is in, 2 the encoder failed: text 0 says why), the entry replayed last.
EMSCRIPTEN_KEEPALIVE uint32_t* pe_animation_step(uint32_t handle, uint32_t count) {
    auto found = jobs.find(handle);
    if (found == jobs.end()) return fail({2, 0}, "this animation was let go");
    AnimationJob& job = *found->second;
    ScreenPlayer& player = job.player;
    const size_t whole = job.index->entries();
    std::string error;
    for (uint32_t k = 0; k < count && player.index() < whole && player.next(); ++k) {
        if (!job.animation.add_screen(job.screen_of(player), error)) return fail({2, static_cast<uint32_t>(player.index())}, error);
    }
    const bool done = player.index() >= whole || player.fault();
    texts.clear();
    record = {done ? 1u : 0u, static_cast<uint32_t>(player.index())};
    return finish();
}

// The file of an animation whose entries are all in. Record: status (0, or 1 with the reason as
// text 0), the file's address and size in the wasm (kept until the animation is let go), the
// number of the damaged entry that ended the frames (0 when none; zr7 check's line for it is
// text 1).
EMSCRIPTEN_KEEPALIVE uint32_t* pe_animation_finish(uint32_t handle) {
    auto found = jobs.find(handle);
    if (found == jobs.end()) return fail({1, 0, 0, 0}, "this animation was let go");
    AnimationJob& job = *found->second;
    // A damaged image stops the frames; so does the walk's own fault after the whole entries.
    std::optional<ContainerFault> damage;
    if (job.player.fault() || job.index->stop()) damage = check_container(*job.index).fault;
    const uint32_t damaged_entry = damage ? static_cast<uint32_t>(damage->index) : 0u;
    const std::string damage_line = damage ? fault_line(*damage) : "";
    std::string error = "no entry before the damage to animate";
    std::optional<std::vector<uint8_t>> file;
    if (!job.animation.empty()) file = job.animation.finish(error);
    if (!file) {
        uint32_t* out = fail({1, 0, 0, damaged_entry}, error);
        texts.push_back(damage_line);
        return out;
    }
    job.file = std::move(*file);
    record = {0, address(job.file), static_cast<uint32_t>(job.file.size()), damaged_entry};
    texts = {"", damage_line};
    return finish();
}

// Hands a writing animation the result of frame `frame` (from 0) that a coding one made.
// Returns 0, or 1 when the handle holds no writing animation.
EMSCRIPTEN_KEEPALIVE int pe_animation_give(uint32_t handle, uint32_t frame, const uint8_t* bytes, uint32_t size) {
    auto found = jobs.find(handle);
    if (found == jobs.end() || !found->second->share || found->second->share->role != exports::FrameShare::Role::write)
        return 1;
    found->second->share->results[frame] = std::vector<uint8_t>(bytes, bytes + size);
    return 0;
}

// A finished coding animation's results. Record: their number, then per result the frame (from
// 0), the address and size of its bytes (kept until the animation is let go).
EMSCRIPTEN_KEEPALIVE uint32_t* pe_animation_results(uint32_t handle) {
    texts.clear();
    record = {0};
    auto found = jobs.find(handle);
    if (found == jobs.end() || !found->second->share) return finish();
    for (const auto& [frame, bytes] : found->second->share->results)
        record.insert(record.end(), {static_cast<uint32_t>(frame), address(bytes), static_cast<uint32_t>(bytes.size())});
    record[0] = static_cast<uint32_t>(found->second->share->results.size());
    return finish();
}

EMSCRIPTEN_KEEPALIVE void pe_animation_release(uint32_t handle) { jobs.erase(handle); }

// A picture of `width` x `height` indices at `pixels` in `count` colours (8-bit levels at
// `colours`) as the indexed PNG zr7 writes of it: 4 bits a pixel for up to 16 colours, 8 for more.
// With `aspect` (a 640 x 400 screen), lines 0 to 199 at double height, as zr7 render --aspect
// writes them. Record: status (0, or 1 with the reason as text 0), the file's address and size
// (kept until the next call).
EMSCRIPTEN_KEEPALIVE uint32_t* pe_encode_png(const uint8_t* pixels, uint32_t width, uint32_t height,
                                             const uint8_t* colours, uint32_t count, int aspect) {
    static std::vector<uint8_t> file;
    const bool tall = aspect && width == uint32_t(SCREEN_WIDTH) && height == uint32_t(SCREEN_LINES);
    IndexedImage picture;
    picture.width = width;
    picture.height = tall ? exports::SHORT_SCREEN_LINES : height;
    picture.pixels.assign(pixels, pixels + size_t(picture.width) * picture.height);
    for (uint32_t k = 0; k < count; ++k) picture.palette.push_back({colours[3 * k], colours[3 * k + 1], colours[3 * k + 2]});
    std::string error;
    auto png = exports::encode_png16(picture, error, 1, tall ? 2 : 1);
    if (!png) return fail({1, 0, 0}, error);
    file = std::move(*png);
    texts.clear();
    record = {0, address(file), static_cast<uint32_t>(file.size())};
    return finish();
}

EMSCRIPTEN_KEEPALIVE const char* pe_text(uint32_t index) { return index < texts.size() ? texts[index].c_str() : ""; }

}  // extern "C"
