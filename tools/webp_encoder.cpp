#include "tools/webp_encoder.h"

#include <cstring>
#include <webp/encode.h>
#include <webp/mux.h>

namespace planox::tools {

namespace {

constexpr int RGB_BYTES = 3;
// libwebp's own defaults for lossless effort, as its command-line tools use them.
constexpr float LOSSLESS_EFFORT = 75.0f;
constexpr int METHOD = 4;

std::string anim_error(WebPAnimEncoder* encoder) {
    const char* text = encoder ? WebPAnimEncoderGetError(encoder) : nullptr;
    return text && *text ? text : "libwebp cannot encode the animation";
}

}  // namespace

WebpEncoder::WebpEncoder(const AnimationInfo& info) : info_(info) {
    WebPAnimEncoderOptions options;
    if (!WebPAnimEncoderOptionsInit(&options)) return;
    options.anim_params.loop_count = int(info.plays);
    encoder_ = WebPAnimEncoderNew(int(info.width), int(info.height), &options);
}

WebpEncoder::~WebpEncoder() {
    if (encoder_) WebPAnimEncoderDelete(encoder_);
}

bool WebpEncoder::add(const AnimationFrame& frame, std::string& error) {
    if (!encoder_) {
        error = "libwebp cannot start an animation";
        return false;
    }
    WebPConfig config;
    WebPPicture picture;
    if (!WebPConfigInit(&config) || !WebPPictureInit(&picture)) {
        error = "libwebp version mismatch";
        return false;
    }
    config.lossless = 1;
    config.quality = LOSSLESS_EFFORT;
    config.method = METHOD;
    config.exact = 1;
    const IndexedImage& p = frame.picture;
    std::vector<uint8_t> rgb(size_t(p.width) * p.height * RGB_BYTES);
    for (size_t i = 0; i < p.pixels.size(); ++i) {
        const Rgb colour = p.pixels[i] < p.palette.size() ? p.palette[p.pixels[i]] : Rgb{};
        std::memcpy(&rgb[i * RGB_BYTES], colour.data(), RGB_BYTES);
    }
    picture.use_argb = 1;
    picture.width = int(p.width);
    picture.height = int(p.height);
    bool ok = WebPPictureImportRGB(&picture, rgb.data(), int(p.width) * RGB_BYTES) &&
              WebPAnimEncoderAdd(encoder_, &picture, int(timestamp_ms_), &config);
    WebPPictureFree(&picture);
    if (!ok) {
        error = anim_error(encoder_);
        return false;
    }
    timestamp_ms_ += frame.duration_ms;
    ++frames_;
    return true;
}

std::optional<std::vector<uint8_t>> WebpEncoder::finish(std::string& error) {
    if (!encoder_ || frames_ == 0) {
        error = "no frames";
        return std::nullopt;
    }
    WebPData data;
    WebPDataInit(&data);
    // The last frame's time: a final call without a picture marks where the animation ends.
    if (!WebPAnimEncoderAdd(encoder_, nullptr, int(timestamp_ms_), nullptr) ||
        !WebPAnimEncoderAssemble(encoder_, &data)) {
        error = anim_error(encoder_);
        return std::nullopt;
    }
    std::vector<uint8_t> bytes(data.bytes, data.bytes + data.size);
    WebPDataClear(&data);
    return bytes;
}

}  // namespace planox::tools
