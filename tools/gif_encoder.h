// Animated GIF through giflib. Sixteen colours fit a colour table exactly, so nothing is
// quantized: each frame is the rectangle that changed, in the global table, or in a table of its
// own when its colours differ from the first frame's.
#pragma once

#include <cstdint>
#include <memory>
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

private:
    bool begin(const IndexedImage& first, std::string& error);
    bool put_frame(const IndexedImage& picture, const PixelRect& rect, uint64_t centiseconds, std::string& error);

    AnimationInfo info_;
    std::vector<uint8_t> bytes_;
    GifFileType* gif_ = nullptr;
    std::vector<Rgb> global_palette_;  // the first frame's, the file's own table
    std::optional<IndexedImage> previous_;
    RoundedClock clock_;
};

}  // namespace planox::tools
