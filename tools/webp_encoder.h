// Animated WebP through libwebp's WebPAnimEncoder, lossless: every frame keeps its exact colours.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/animation_frame.h"

struct WebPAnimEncoder;

namespace planox::tools {

class WebpEncoder {
public:
    explicit WebpEncoder(const AnimationInfo& info);
    ~WebpEncoder();
    WebpEncoder(const WebpEncoder&) = delete;
    WebpEncoder& operator=(const WebpEncoder&) = delete;

    bool add(const AnimationFrame& frame, std::string& error);
    std::optional<std::vector<uint8_t>> finish(std::string& error);

private:
    AnimationInfo info_;
    WebPAnimEncoder* encoder_ = nullptr;
    uint64_t timestamp_ms_ = 0;
    size_t frames_ = 0;
};

}  // namespace planox::tools
