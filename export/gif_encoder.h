// Animated GIF through giflib. Sixteen colours fit a colour table exactly, so nothing is
// quantized. Each frame is the rectangle that changed, its pixels that look as they did left to
// show through where that packs smaller, in the file's colour table or in a table of its own (of
// only the colours it uses, so its codes are shorter), whichever is smaller.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "export/animation_frame.h"

struct GifFileType;

namespace planox::exports {

class GifEncoder {
public:
    explicit GifEncoder(const AnimationInfo& info);
    ~GifEncoder();
    GifEncoder(const GifEncoder&) = delete;
    GifEncoder& operator=(const GifEncoder&) = delete;

    // False with `error` set when giflib fails; the encoder is then done. Memory running out
    // throws std::bad_alloc.
    bool add(const AnimationFrame& frame, std::string& error);
    // The whole file.
    std::optional<std::vector<uint8_t>> finish(std::string& error);

    // Browsers show a GIF frame of less than 2 hundredths for a tenth of a second. A frame that
    // would last less (its exact end and start rounded to hundredths) is merged into the next:
    // that one starts where it would have, so the animation keeps its length; a last frame too
    // short takes the place of the one before it, and only a single frame is held longer. What
    // was done, after finish:
    struct Timing {
        size_t merged = 0;        // frames left out, their time given to the frame after them
        uint32_t held_ms = 0;     // time added to a single frame
        uint64_t length_ms = 0;   // the animation's length as written
    };
    const Timing& timing() const { return timing_; }

    // One way of coding a frame's rectangle: its indices, the table of its own they index (none:
    // the file's), the index that shows through, and the LZW codes.
    struct Coding {
        std::vector<uint8_t> pixels;
        std::optional<std::vector<Rgb>> own_table;
        int transparent = -1;
        int code_size = 2;  // bits of the LZW's first codes: enough for the highest index used
        std::vector<uint8_t> codes;
        size_t bytes() const;
    };

private:
    // A frame ready to be written, and the one-pixel frames that make up a time too long for it.
    struct Coded {
        PixelRect rect;
        uint64_t centiseconds = 0;
        Coding coding, pause;
        std::string error;  // set only when a result handed over could not be read

        // As bytes, for a frame coded by another run (FrameShare). The codes say the pixels,
        // which are left out.
        void save(std::vector<uint8_t>& out) const;
        static Coded load(std::span<const uint8_t> bytes);
    };

    // A frame waits for the next one, which says whether it lasts long enough to be shown.
    struct Held {
        SharedPicture picture;
        std::optional<PixelRect> may_differ;  // against the frame written before it
        uint64_t start = 0;                   // in hundredths
    };

    bool begin(const IndexedImage& first, std::string& error);
    bool code(const Held& frame, uint64_t centiseconds, std::string& error);
    Held merged(const Held& early, const SharedPicture& picture, const std::optional<PixelRect>& may_differ);
    // The smallest coding of the frame; with `previous`, its pixels that look as they did may
    // show through. Only reads the encoder's state.
    Coding best_coding(const IndexedImage* previous, const IndexedImage& picture, const PixelRect& rect) const;
    // The rectangle's pixels as indices of `colours` (the file's table, or one of the frame's own
    // when `own`); with `previous`, pixels that look as they did show the index after the
    // colours (or `shows_through`, an entry of the file's table), which in a table of its own
    // the `extras` follow. Empty when a colour is missing from the table or no index is left to
    // show through.
    std::optional<Coding> coding(const IndexedImage* previous, const IndexedImage& picture, const PixelRect& rect,
                                 std::vector<Rgb> colours, bool own, const std::vector<Rgb>& extras = {},
                                 std::optional<int> shows_through = std::nullopt) const;
    bool write(const Coded& frame, std::string& error);

    AnimationInfo info_;
    std::vector<uint8_t> bytes_;
    GifFileType* gif_ = nullptr;
    std::vector<Rgb> global_colours_;  // the file's own table: the first frame's colours
    SharedPicture previous_;  // the frame written last
    std::optional<Held> ready_;  // long enough, waiting in case the last frame is too short
    std::optional<Held> held_;
    uint64_t elapsed_ms_ = 0;
    Timing timing_;
    FrameJobs<Coded> jobs_;
};

}  // namespace planox::exports
