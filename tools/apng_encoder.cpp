#include "tools/apng_encoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <zlib.h>


namespace planox::tools {

namespace {

constexpr uint8_t PNG_SIGNATURE[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr uint8_t COLOUR_TYPE_RGB = 2;
constexpr uint8_t COLOUR_TYPE_PALETTE = 3;
constexpr size_t MAX_PALETTE = 256;
constexpr size_t SMALL_PALETTE = 16;
constexpr uint16_t MS_PER_SECOND = 1000;
constexpr uint16_t CENTISECONDS_PER_SECOND = 100;
constexpr uint8_t DISPOSE_NONE = 0;  // the next frame draws over this one
constexpr uint8_t BLEND_SOURCE = 0;  // the rectangle replaces what was there
constexpr uint8_t FILTER_NONE = 0, FILTER_SUB = 1, FILTER_UP = 2, FILTER_AVERAGE = 3, FILTER_PAETH = 4;
constexpr int RGB_BYTES = 3;

void put_u32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}
void put_u16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

// A chunk: its length, its type, the data, and the CRC of type and data.
void put_chunk(std::vector<uint8_t>& out, const char (&type)[5], const std::vector<uint8_t>& data) {
    put_u32(out, uint32_t(data.size()));
    const size_t typed_at = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put_u32(out, uint32_t(crc32(0, &out[typed_at], uInt(out.size() - typed_at))));
}

uint8_t paeth(int a, int b, int c) {
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return uint8_t(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// One row filtered with `type`; `above` is the unfiltered row before it (zeros for the first).
void filter_row(uint8_t type, const uint8_t* row, const uint8_t* above, size_t length, int stride, uint8_t* out) {
    for (size_t i = 0; i < length; ++i) {
        const int left = i >= size_t(stride) ? row[i - stride] : 0;
        const int up = above[i];
        const int corner = i >= size_t(stride) ? above[i - stride] : 0;
        const int predicted = type == FILTER_SUB     ? left
                              : type == FILTER_UP    ? up
                              : type == FILTER_AVERAGE ? (left + up) / 2
                              : type == FILTER_PAETH ? paeth(left, up, corner)
                                                     : 0;
        out[i] = uint8_t(row[i] - predicted);
    }
}

// The filter whose output bytes, read as signed, sum to the least: the usual guess at what
// deflate packs best.
uint8_t best_filter(const uint8_t* row, const uint8_t* above, size_t length, int stride, std::vector<uint8_t>& scratch) {
    uint8_t best = FILTER_NONE;
    uint64_t best_sum = UINT64_MAX;
    for (uint8_t type = FILTER_NONE; type <= FILTER_PAETH; ++type) {
        filter_row(type, row, above, length, stride, scratch.data());
        uint64_t sum = 0;
        for (size_t i = 0; i < length; ++i) sum += uint64_t(std::abs(int(int8_t(scratch[i]))));
        if (sum < best_sum) {
            best_sum = sum;
            best = type;
        }
    }
    return best;
}

std::optional<std::vector<uint8_t>> deflated(const std::vector<uint8_t>& raw, std::string& error) {
    uLongf size = compressBound(uLong(raw.size()));
    std::vector<uint8_t> out(size);
    if (compress2(out.data(), &size, raw.data(), uLong(raw.size()), Z_BEST_COMPRESSION) != Z_OK) {
        error = "zlib cannot compress a frame";
        return std::nullopt;
    }
    out.resize(size);
    return out;
}

}  // namespace

ApngEncoder::ApngEncoder(const AnimationInfo& info) : info_(info) {
    std::vector<Rgb> colours = info.colours;
    std::sort(colours.begin(), colours.end());
    colours.erase(std::unique(colours.begin(), colours.end()), colours.end());
    rgb_ = colours.size() > MAX_PALETTE || colours.empty();
    bit_depth_ = !rgb_ && colours.size() <= SMALL_PALETTE ? 4 : 8;
    for (size_t k = 0; !rgb_ && k < colours.size(); ++k) index_of_[colours[k]] = uint8_t(k);

    bytes_.assign(std::begin(PNG_SIGNATURE), std::end(PNG_SIGNATURE));
    std::vector<uint8_t> header;
    put_u32(header, info.width);
    put_u32(header, info.height);
    header.push_back(uint8_t(bit_depth_));
    header.push_back(rgb_ ? COLOUR_TYPE_RGB : COLOUR_TYPE_PALETTE);
    header.insert(header.end(), {0, 0, 0});  // deflate, adaptive filters, not interlaced
    put_chunk(bytes_, "IHDR", header);
    actl_at_ = bytes_.size();
    std::vector<uint8_t> control;
    put_u32(control, 0);  // the frame count, filled in by finish
    put_u32(control, info.plays);
    put_chunk(bytes_, "acTL", control);
    if (!rgb_) {
        std::vector<uint8_t> palette;
        for (const Rgb& c : colours) palette.insert(palette.end(), c.begin(), c.end());
        put_chunk(bytes_, "PLTE", palette);
    }
}

std::vector<uint8_t> ApngEncoder::filtered_rows(const IndexedImage& picture, const PixelRect& rect) const {
    const std::vector<uint8_t> indices = rect_pixels(picture, rect);
    std::vector<uint8_t> out;
    if (!rgb_) {
        uint8_t to_file[MAX_PALETTE]{};
        for (size_t k = 0; k < picture.palette.size() && k < MAX_PALETTE; ++k) {
            auto found = index_of_.find(picture.palette[k]);
            if (found != index_of_.end()) to_file[k] = found->second;
        }
        // Paletted rows go unfiltered: their bytes are names of colours, not levels to predict.
        const size_t row_bytes = bit_depth_ == 4 ? (rect.width + 1) / 2 : rect.width;
        out.reserve(rect.height * (row_bytes + 1));
        for (uint32_t y = 0; y < rect.height; ++y) {
            out.push_back(FILTER_NONE);
            const uint8_t* row = &indices[size_t(y) * rect.width];
            if (bit_depth_ == 8) {
                for (uint32_t x = 0; x < rect.width; ++x) out.push_back(to_file[row[x]]);
            } else {
                for (uint32_t x = 0; x < rect.width; x += 2)
                    out.push_back(uint8_t(to_file[row[x]] << 4 | (x + 1 < rect.width ? to_file[row[x + 1]] : 0)));
            }
        }
        return out;
    }
    const size_t row_bytes = size_t(rect.width) * RGB_BYTES;
    std::vector<uint8_t> row(row_bytes), above(row_bytes, 0), scratch(row_bytes);
    out.reserve(rect.height * (row_bytes + 1));
    for (uint32_t y = 0; y < rect.height; ++y) {
        for (uint32_t x = 0; x < rect.width; ++x) {
            const uint8_t index = indices[size_t(y) * rect.width + x];
            const Rgb colour = index < picture.palette.size() ? picture.palette[index] : Rgb{};
            std::memcpy(&row[size_t(x) * RGB_BYTES], colour.data(), RGB_BYTES);
        }
        const uint8_t type = best_filter(row.data(), above.data(), row_bytes, RGB_BYTES, scratch);
        out.push_back(type);
        const size_t at = out.size();
        out.resize(at + row_bytes);
        filter_row(type, row.data(), above.data(), row_bytes, RGB_BYTES, &out[at]);
        std::swap(row, above);
    }
    return out;
}

bool ApngEncoder::put_frame(const IndexedImage& picture, const PixelRect& rect, uint32_t duration_ms,
                            std::string& error) {
    std::vector<uint8_t> control;
    put_u32(control, sequence_++);
    put_u32(control, rect.width);
    put_u32(control, rect.height);
    put_u32(control, rect.x);
    put_u32(control, rect.y);
    // Milliseconds while they fit the 16-bit numerator, else hundredths.
    const bool in_ms = duration_ms <= UINT16_MAX;
    put_u16(control, uint16_t(in_ms ? duration_ms : std::min<uint32_t>((duration_ms + 5) / 10, UINT16_MAX)));
    put_u16(control, in_ms ? MS_PER_SECOND : CENTISECONDS_PER_SECOND);
    control.push_back(DISPOSE_NONE);
    control.push_back(BLEND_SOURCE);
    put_chunk(bytes_, "fcTL", control);
    auto data = deflated(filtered_rows(picture, rect), error);
    if (!data) return false;
    if (frames_ == 0) {
        put_chunk(bytes_, "IDAT", *data);  // the first frame is also the picture of plain viewers
    } else {
        std::vector<uint8_t> frame_data;
        put_u32(frame_data, sequence_++);
        frame_data.insert(frame_data.end(), data->begin(), data->end());
        put_chunk(bytes_, "fdAT", frame_data);
    }
    ++frames_;
    return true;
}

bool ApngEncoder::add(const AnimationFrame& frame, std::string& error) {
    PixelRect rect = previous_ ? changed_rect(*previous_, frame.picture) : PixelRect{0, 0, info_.width, info_.height};
    if (rect.empty()) rect = {0, 0, 1, 1};  // a frame holds at least one pixel
    if (!put_frame(frame.picture, rect, frame.duration_ms, error)) return false;
    previous_ = frame.picture;
    return true;
}

std::optional<std::vector<uint8_t>> ApngEncoder::finish(std::string& error) {
    if (frames_ == 0) {
        error = "no frames";
        return std::nullopt;
    }
    // acTL: length (4), type (4), frame count (4), plays (4), CRC (4).
    std::vector<uint8_t> control;
    put_u32(control, frames_);
    put_u32(control, info_.plays);
    std::vector<uint8_t> chunk;
    put_chunk(chunk, "acTL", control);
    std::copy(chunk.begin(), chunk.end(), bytes_.begin() + std::ptrdiff_t(actl_at_));
    put_chunk(bytes_, "IEND", {});
    return std::move(bytes_);
}

}  // namespace planox::tools
