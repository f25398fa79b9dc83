#include "export/animation.h"

#include <algorithm>
#include <cctype>
#include <variant>

#include "common/working_image.h"
#include "export/apng_encoder.h"
#include "export/gif_encoder.h"
#include "export/screen_scale.h"
#include "export/webp_encoder.h"

namespace planox::exports {

namespace {

constexpr uint32_t SCREEN_LINES_SHOWN = 400;

}  // namespace

std::optional<AnimationFormat> animation_format(std::string_view name) {
    std::string extension;
    if (size_t dot = name.rfind('.'); dot != std::string_view::npos && name.find('/', dot) == std::string_view::npos)
        extension = name.substr(dot);
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (extension == ".gif") return AnimationFormat::gif;
    if (extension == ".png" || extension == ".apng") return AnimationFormat::apng;
    if (extension == ".webp") return AnimationFormat::webp;
    return std::nullopt;
}

struct Animation::Encoder {
    std::variant<std::monostate, GifEncoder, ApngEncoder, WebpEncoder> coder;
};

FrameShaper::FrameShaper(const AnimationOptions& options)
    : scale_(options.scale),
      lines_(options.aspect ? SHORT_SCREEN_LINES : SCREEN_LINES_SHOWN),
      scale_y_(options.scale * (options.aspect ? TALL_PIXEL : 1)) {}

AnimationFrame FrameShaper::frame(const IndexedImage& screen, const std::optional<PixelRect>& changed,
                                  bool recoloured, bool& alike) {
    AnimationFrame frame;
    alike = false;
    if (!shown_ || !changed) {
        shown_ = std::make_shared<IndexedImage>(enlarged(screen, lines_, scale_, scale_y_));
        frame.picture = shown_;
        return frame;
    }
    PixelRect box = *changed;
    box.height = std::min(box.y + box.height, lines_) - std::min(box.y, lines_);  // the lines shown
    const PixelRect scaled{box.x * scale_, box.y * scale_y_, box.width * scale_, box.height * scale_y_};
    if (!recoloured) frame.may_differ = scaled;
    if (scaled.empty() && !recoloured) {
        alike = true;
    } else {
        // The frame before may still be being coded: the next one is a copy.
        auto next = std::make_shared<IndexedImage>(*shown_);
        next->palette = screen.palette;
        if (!box.empty()) enlarge_box(screen, box, scale_, scale_y_, *next);
        shown_ = std::move(next);
    }
    frame.picture = shown_;
    return frame;
}

Animation::Animation(AnimationFormat format, const AnimationOptions& options)
    : options_(options), shaper_(options) {
    AnimationInfo info;
    info.width = SCREEN_WIDTH * options.scale;
    info.height = (options.aspect ? SHORT_SCREEN_LINES : SCREEN_LINES_SHOWN) * options.scale * (options.aspect ? TALL_PIXEL : 1);
    info.plays = options.plays;
    info.threads = options.threads;
    info.share = options.share;
    info.colours = options.colours;
    encoder_ = std::make_unique<Encoder>();
    switch (format) {
    case AnimationFormat::gif: encoder_->coder.emplace<GifEncoder>(info); break;
    case AnimationFormat::apng: encoder_->coder.emplace<ApngEncoder>(info); break;
    case AnimationFormat::webp: encoder_->coder.emplace<WebpEncoder>(info); break;
    }
}

Animation::~Animation() = default;

bool Animation::add(const AnimationFrame& frame, std::string& error) {
    return std::visit([&](auto& e) {
        if constexpr (std::is_same_v<std::decay_t<decltype(e)>, std::monostate>) return false;
        else return e.add(frame, error);
    }, encoder_->coder);
}

bool Animation::add_screen(const IndexedImage& screen, std::string& error) {
    bool alike = false;
    return add_frame(shaper_.frame(screen, std::nullopt, true, alike), alike, error);
}

bool Animation::add_frame(AnimationFrame frame, bool alike, std::string& error) {
    frame.duration_ms = options_.delay_ms;
    if (pending_ && (alike || changed_rect(*pending_->picture, *frame.picture, frame.may_differ).empty())) {
        pending_->duration_ms += options_.delay_ms;
        return true;
    }
    if (pending_ && !add(*pending_, error)) return false;
    pending_ = std::move(frame);
    return true;
}

bool Animation::empty() const { return !pending_; }

std::optional<std::vector<uint8_t>> Animation::finish(std::string& error) {
    if (!pending_) {
        error = "no frames";
        return std::nullopt;
    }
    if (!add(*pending_, error)) return std::nullopt;
    pending_.reset();
    return std::visit([&](auto& e) -> std::optional<std::vector<uint8_t>> {
        if constexpr (std::is_same_v<std::decay_t<decltype(e)>, std::monostate>) return std::nullopt;
        else return e.finish(error);
    }, encoder_->coder);
}

std::optional<GifEncoder::Timing> Animation::gif_timing() const {
    if (const auto* gif = std::get_if<GifEncoder>(&encoder_->coder)) return gif->timing();
    return std::nullopt;
}

}  // namespace planox::exports
