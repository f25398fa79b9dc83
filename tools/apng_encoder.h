// Animated PNG (acTL, fcTL, fdAT of the PNG specification's third edition) written around zlib,
// since the libpng we build on has no APNG API. A PNG has one palette for all its frames, so the
// colour type follows every colour the animation shows: 4-bit indices for up to 16, 8-bit
// indices for up to 256, else 8-bit RGB. Each frame after the first is its changed rectangle.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tools/animation_frame.h"

namespace planox::tools {

class ApngEncoder {
public:
    explicit ApngEncoder(const AnimationInfo& info);

    bool add(const AnimationFrame& frame, std::string& error);
    std::optional<std::vector<uint8_t>> finish(std::string& error);

private:
    // The filtered, uncompressed rows of `rect`, each led by its filter type byte.
    std::vector<uint8_t> filtered_rows(const IndexedImage& picture, const PixelRect& rect) const;
    bool put_frame(const IndexedImage& picture, const PixelRect& rect, uint32_t duration_ms, std::string& error);

    AnimationInfo info_;
    int bit_depth_ = 8;
    bool rgb_ = false;
    std::map<Rgb, uint8_t> index_of_;  // colour -> its index in the file's palette
    std::vector<uint8_t> bytes_;
    size_t actl_at_ = 0;  // where the frame count is filled in at the end
    uint32_t frames_ = 0, sequence_ = 0;
    std::optional<IndexedImage> previous_;
};

}  // namespace planox::tools
