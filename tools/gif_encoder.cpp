#include "tools/gif_encoder.h"

#include <algorithm>
#include <gif_lib.h>

namespace planox::tools {

namespace {

constexpr uint32_t MS_PER_CENTISECOND = 10;
constexpr uint64_t MAX_DELAY = 0xFFFF;  // centiseconds in a graphic control block
constexpr int TABLE_BITS = 4;           // 16 colours
constexpr int TABLE_SIZE = 1 << TABLE_BITS;
constexpr char LOOP_APPLICATION[] = "NETSCAPE2.0";
constexpr uint8_t LOOP_SUB_BLOCK = 1;
constexpr PixelRect SINGLE_PIXEL{0, 0, 1, 1};

int write_bytes(GifFileType* gif, const GifByteType* data, int length) {
    auto* bytes = static_cast<std::vector<uint8_t>*>(gif->UserData);
    bytes->insert(bytes->end(), data, data + length);
    return length;
}

// A 16-entry table; a palette of fewer colours is padded with black.
struct ColourTable {
    ColorMapObject* map;
    explicit ColourTable(const std::vector<Rgb>& palette) {
        GifColorType colours[TABLE_SIZE]{};
        for (size_t k = 0; k < palette.size() && k < TABLE_SIZE; ++k)
            colours[k] = {palette[k][0], palette[k][1], palette[k][2]};
        map = GifMakeMapObject(TABLE_SIZE, colours);
    }
    ~ColourTable() { GifFreeMapObject(map); }
    ColourTable(const ColourTable&) = delete;
    ColourTable& operator=(const ColourTable&) = delete;
};

bool same_palette(const std::vector<Rgb>& a, const std::vector<Rgb>& b) {
    size_t n = std::max(a.size(), b.size());
    for (size_t k = 0; k < n && k < TABLE_SIZE; ++k)
        if ((k < a.size() ? a[k] : Rgb{}) != (k < b.size() ? b[k] : Rgb{})) return false;
    return true;
}

std::string gif_error(int code) {
    const char* text = GifErrorString(code);
    return text ? text : "giflib error " + std::to_string(code);
}

}  // namespace

GifEncoder::GifEncoder(const AnimationInfo& info) : info_(info), clock_(MS_PER_CENTISECOND) {}

GifEncoder::~GifEncoder() {
    if (gif_) EGifCloseFile(gif_, nullptr);
}

bool GifEncoder::begin(const IndexedImage& first, std::string& error) {
    int code = 0;
    gif_ = EGifOpen(&bytes_, write_bytes, &code);
    if (!gif_) {
        error = gif_error(code);
        return false;
    }
    EGifSetGifVersion(gif_, true);
    ColourTable global(first.palette);
    if (EGifPutScreenDesc(gif_, int(info_.width), int(info_.height), TABLE_BITS, 0, global.map) == GIF_ERROR) {
        error = gif_error(gif_->Error);
        return false;
    }
    // No loop extension plays the animation once; its count is the number of repeats after that.
    if (info_.plays != 1) {
        const uint16_t repeats = uint16_t(std::min<uint32_t>(info_.plays == 0 ? 0 : info_.plays - 1, 0xFFFF));
        const uint8_t count[] = {LOOP_SUB_BLOCK, uint8_t(repeats & 0xFF), uint8_t(repeats >> 8)};
        if (EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
            EGifPutExtensionBlock(gif_, sizeof LOOP_APPLICATION - 1, LOOP_APPLICATION) == GIF_ERROR ||
            EGifPutExtensionBlock(gif_, sizeof count, count) == GIF_ERROR || EGifPutExtensionTrailer(gif_) == GIF_ERROR) {
            error = gif_error(gif_->Error);
            return false;
        }
    }
    return true;
}

bool GifEncoder::put_frame(const IndexedImage& picture, const PixelRect& rect, uint64_t centiseconds,
                           std::string& error) {
    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSE_DO_NOT;  // the next frame draws over this one
    control.DelayTime = int(centiseconds);
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType extension[4];
    size_t length = EGifGCBToExtension(&control, extension);
    if (EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, int(length), extension) == GIF_ERROR) {
        error = gif_error(gif_->Error);
        return false;
    }
    const bool own_table = !same_palette(picture.palette, global_palette_);
    std::optional<ColourTable> local;
    if (own_table) local.emplace(picture.palette);
    if (EGifPutImageDesc(gif_, int(rect.x), int(rect.y), int(rect.width), int(rect.height), false,
                         own_table ? local->map : nullptr) == GIF_ERROR) {
        error = gif_error(gif_->Error);
        return false;
    }
    std::vector<uint8_t> pixels = rect_pixels(picture, rect);
    for (uint32_t row = 0; row < rect.height; ++row)
        if (EGifPutLine(gif_, &pixels[size_t(row) * rect.width], int(rect.width)) == GIF_ERROR) {
            error = gif_error(gif_->Error);
            return false;
        }
    return true;
}

bool GifEncoder::add(const AnimationFrame& frame, std::string& error) {
    if (!gif_) {
        if (!begin(frame.picture, error)) return false;
        global_palette_ = frame.picture.palette;
    }
    PixelRect rect = previous_ ? changed_rect(*previous_, frame.picture) : PixelRect{0, 0, info_.width, info_.height};
    // A frame must hold a pixel; one that changes nothing restates the top-left one.
    if (rect.empty()) rect = SINGLE_PIXEL;
    uint64_t centiseconds = clock_.ticks_for(frame.duration_ms);
    // Longer than one delay can say: the rest is spent on frames that change nothing.
    do {
        const uint64_t now = std::min(centiseconds, MAX_DELAY);
        if (!put_frame(frame.picture, rect, now, error)) return false;
        centiseconds -= now;
        rect = SINGLE_PIXEL;
    } while (centiseconds > 0);
    previous_ = frame.picture;
    return true;
}

std::optional<std::vector<uint8_t>> GifEncoder::finish(std::string& error) {
    if (!gif_) {
        error = "no frames";
        return std::nullopt;
    }
    int code = 0;
    const int closed = EGifCloseFile(gif_, &code);
    gif_ = nullptr;
    if (closed == GIF_ERROR) {
        error = gif_error(code);
        return std::nullopt;
    }
    return std::move(bytes_);
}

}  // namespace planox::tools
