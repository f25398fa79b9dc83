// Animated GIF through giflib. Sixteen colours fit a colour table exactly, so nothing is
// quantized. Each frame is the rectangle that changed, its pixels that look as they did left to
// show through where that packs smaller, in the file's colour table or in a table of its own (of
// only the colours it uses, so its codes are shorter), whichever is smaller.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/animation_frame.h"

struct GifFileType;

namespace planox::tools {

class GifEncoder {
public:
    explicit GifEncoder(const AnimationInfo& info);
    ~GifEncoder();
    GifEncoder(const GifEncoder&) = delete;
    GifEncoder& operator=(const GifEncoder&) = delete;

    // False with `error` set when giflib fails; the encoder is then done.
    bool add(const AnimationFrame& frame, std::string& error);
    // The whole file.
    std::optional<std::vector<uint8_t>> finish(std::string& error);

    struct Coding;

private:
    bool begin(const IndexedImage& first, std::string& error);
    bool put_frame(const IndexedImage& picture, const PixelRect& rect, uint64_t centiseconds, std::string& error);
    // The rectangle's pixels as indices of `colours` (the file's table, or one of the frame's own
    // when `own`); with `holes`, pixels that look as they did show the index after the colours,
    // which in a table of its own the `extras` follow. Empty when a colour is missing from the
    // table or no index is left to show through.
    std::optional<Coding> coding(const IndexedImage& picture, const PixelRect& rect, std::vector<Rgb> colours,
                                 bool own, bool holes, const std::vector<Rgb>& extras = {}) const;

    AnimationInfo info_;
    std::vector<uint8_t> bytes_;
    GifFileType* gif_ = nullptr;
    std::vector<Rgb> global_colours_;  // the file's own table: the first frame's colours
    std::optional<IndexedImage> previous_;
    RoundedClock clock_;
};

}  // namespace planox::tools
