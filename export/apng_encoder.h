// Animated PNG (acTL, fcTL, fdAT of the PNG format's third edition), its chunks written here and
// packed by libdeflate, since the libpng we build on has no APNG API. A PNG has one palette for
// all its frames, so the colour type follows every colour the animation shows: 8-bit grey levels
// when they are all greys, 8-bit indices for up to 256, else 8-bit RGB. Indices are 8-bit even for 16 colours: some decoders (ffmpeg's, as
// Debian ships it) compose frames of fewer bits a pixel wrongly. Each frame after the first is
// its changed rectangle, the pixels in it that look as they did shown through where that packs
// smaller.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "export/animation_frame.h"

namespace planox::exports {

class ApngEncoder {
public:
    explicit ApngEncoder(const AnimationInfo& info);

    bool add(const AnimationFrame& frame, std::string& error);
    std::optional<std::vector<uint8_t>> finish(std::string& error);

private:
    // A frame ready to be written: its rectangle and time, its packed rows, and whether its
    // transparent pixels leave what was there.
    struct Packed {
        PixelRect rect;
        uint32_t duration_ms = 0;
        std::optional<std::vector<uint8_t>> data;
        bool blend = false;
        std::string error;

        // As bytes, for a frame coded by another run (FrameShare).
        void save(std::vector<uint8_t>& out) const;
        static Packed load(std::span<const uint8_t> bytes);
    };

    // The rows of `rect` as the file stores them, before filtering; with `previous`, pixels that
    // look as they did are the transparent entry or colour, with `keep_runs` (indexed only) not
    // where repeating their left neighbour draws them again.
    std::vector<uint8_t> scanlines(const IndexedImage* previous, const IndexedImage& picture, const PixelRect& rect,
                                   bool keep_runs) const;
    // Each row led by its filter type: `filter`, or (ADAPTIVE) the one that seems to pack it best.
    std::vector<uint8_t> filtered(const std::vector<uint8_t>& lines, uint32_t height, int filter) const;
    // The smallest packing of the frame; the encoder's own state is only read.
    Packed pack(const IndexedImage* previous, const IndexedImage& picture, const PixelRect& rect,
                uint32_t duration_ms) const;
    bool write_frame(const Packed& frame, std::string& error);

    AnimationInfo info_;
    bool rgb_ = false;
    bool grey_ = false;  // every colour a grey: stored as levels, the indexed path with no palette
    std::map<Rgb, uint8_t> index_of_;  // colour -> its index in the file's palette (a grey: its level)
    std::optional<uint8_t> see_through_index_;  // the transparent palette entry or grey level, if there is room
    std::optional<Rgb> see_through_colour_;     // in RGB: the colour no frame shows, transparent
    std::vector<uint8_t> bytes_;
    size_t actl_at_ = 0;  // where the frame count is filled in at the end
    uint32_t frames_ = 0, sequence_ = 0;
    SharedPicture previous_;
    FrameJobs<Packed> jobs_;
};

}  // namespace planox::exports
