// An animation of a container's screens, the screen after each entry offered in turn: which of
// them become frames (one that looks as the frame before only lengthens it), how long each shows,
// and the encoder of the format asked for. zr7 animate and the page both make theirs here, so
// the same screens give the same file.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "export/animation_frame.h"
#include "export/gif_encoder.h"

namespace planox::exports {

enum class AnimationFormat { gif, apng, webp };

// The format an output name asks for by its extension, whatever its letter case: .gif, .png or
// .apng, .webp; none for any other.
std::optional<AnimationFormat> animation_format(std::string_view name);

struct AnimationOptions {
    uint32_t delay_ms = 100;  // each screen's time
    uint32_t scale = 1;       // each pixel scale x scale
    bool aspect = false;      // lines 0 to 199 only, each at double height
    uint32_t plays = 0;       // 0: for ever
    unsigned threads = 1;     // how many frames the encoder may work on at once
    // Frames coded by several runs (GIF and APNG; WebP codes its frames in one run): this run's
    // part. A coding run's finish gives an empty file, its results being in the share.
    FrameShare* share = nullptr;
    // Every colour the screens show, as a ColourCensus of them counts (see AnimationInfo::colours).
    std::vector<Rgb> colours;
};

// Screens made into frames as the options shape them (lines, scale), each a picture of its own
// that the encoders share, drawn only where the screen may differ from the one before.
class FrameShaper {
public:
    explicit FrameShaper(const AnimationOptions& options);

    // The frame of the next 640 x 400 `screen`: where `changed` says it may differ from the
    // screen before (nothing said: anywhere), and whether its colours may have changed. `alike`
    // is set when nothing can have changed.
    AnimationFrame frame(const IndexedImage& screen, const std::optional<PixelRect>& changed, bool recoloured,
                         bool& alike);

private:
    uint32_t scale_, lines_, scale_y_;
    SharedPicture shown_;  // the frame before
};

class Animation {
public:
    Animation(AnimationFormat format, const AnimationOptions& options);
    ~Animation();
    Animation(const Animation&) = delete;
    Animation& operator=(const Animation&) = delete;

    // The next screen, 640 x 400 in its colours. False with `error` set when the encoder fails;
    // memory running out throws std::bad_alloc.
    bool add_screen(const IndexedImage& screen, std::string& error);
    // The next screen's frame, shaped by a FrameShaper of the same options (on a thread of the
    // caller's, say); `alike` as the shaper set it.
    bool add_frame(AnimationFrame frame, bool alike, std::string& error);
    // No screen has been offered yet.
    bool empty() const;
    // The whole file; at least one screen must have been offered.
    std::optional<std::vector<uint8_t>> finish(std::string& error);
    // For a GIF, after finish: what was done with frames too short for browsers.
    std::optional<GifEncoder::Timing> gif_timing() const;

private:
    struct Encoder;
    bool add(const AnimationFrame& frame, std::string& error);
    AnimationOptions options_;
    FrameShaper shaper_;
    std::unique_ptr<Encoder> encoder_;
    // A frame waits until the next screen shows whether it lasts longer.
    std::optional<AnimationFrame> pending_;
};

}  // namespace planox::exports
