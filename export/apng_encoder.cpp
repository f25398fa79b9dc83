#include "export/apng_encoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <libdeflate.h>
#include <memory>
#include <new>

#include "export/png_chunks.h"

namespace planox::exports {

namespace {

constexpr size_t MAX_PALETTE = 256;
constexpr uint8_t BIT_DEPTH = 8;  // of an index or a colour component
constexpr uint16_t MS_PER_SECOND = 1000;
constexpr uint16_t CENTISECONDS_PER_SECOND = 100;
constexpr uint8_t DISPOSE_NONE = 0;  // the next frame draws over this one
constexpr uint8_t BLEND_SOURCE = 0;  // the rectangle replaces what was there
constexpr uint8_t BLEND_OVER = 1;    // its transparent pixels leave what was there
constexpr uint8_t TRANSPARENT = 0;
constexpr uint8_t FILTER_NONE = 0, FILTER_SUB = 1, FILTER_UP = 2, FILTER_AVERAGE = 3, FILTER_PAETH = 4;
constexpr int RGB_BYTES = 3;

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

// zlib streams through libdeflate: its slowest level packs about a tenth smaller than zlib's best
// and still takes only a tenth of a second for a screen.
constexpr int BEST_LEVEL = 12;
constexpr int QUICK_LEVEL = 9;
constexpr size_t PACKED_AT_BEST = 3;
constexpr size_t CLOSE_TO_THE_BEST = 16;  // within a sixteenth of the smallest quick size
constexpr int ADAPTIVE = -1;  // each row its own filter
// Memory for packing a frame besides the pictures, in samples of a pixel (1 indexed or grey, 3
// RGB): its rows as stored (two ways of showing through, to compare), the candidate being
// filtered, the few kept for the best level and a packed one; and the compressor's, in bytes a
// pixel.
constexpr uint64_t PACKING_SAMPLES = 4 + PACKED_AT_BEST;
constexpr uint64_t COMPRESSOR_BYTES_PER_PIXEL = 4;

std::vector<Rgb> sorted_distinct(std::vector<Rgb> colours) {
    std::sort(colours.begin(), colours.end());
    colours.erase(std::unique(colours.begin(), colours.end()), colours.end());
    return colours;
}

// A file of more than a palette's colours, or of colours unknown, is RGB.
bool needs_rgb(const std::vector<Rgb>& distinct) { return distinct.size() > MAX_PALETTE || distinct.empty(); }

unsigned packing_threads(const AnimationInfo& info) {
    const bool rgb = needs_rgb(sorted_distinct(info.colours));
    const uint64_t per_pixel = PACKING_SAMPLES * (rgb ? RGB_BYTES : 1) + COMPRESSOR_BYTES_PER_PIXEL;
    return threads_within_budget(info.threads, per_pixel * info.width * info.height);
}
// How pixels that look as they did are written: drawn again; shown through; shown through unless
// drawing them again continues the run they stand in.
constexpr int NO_HOLES = 0, HOLES = 1, HOLES_KEEPING_RUNS = 2;

std::optional<std::vector<uint8_t>> deflated(const std::vector<uint8_t>& raw, int level, std::string& error) {
    std::unique_ptr<libdeflate_compressor, decltype(&libdeflate_free_compressor)> compressor(
        libdeflate_alloc_compressor(level), libdeflate_free_compressor);
    if (!compressor) {
        throw std::bad_alloc();
    }
    std::vector<uint8_t> out(libdeflate_zlib_compress_bound(compressor.get(), raw.size()));
    const size_t size = libdeflate_zlib_compress(compressor.get(), raw.data(), raw.size(), out.data(), out.size());
    if (size == 0) {
        error = "cannot compress a frame";
        return std::nullopt;
    }
    out.resize(size);
    return out;
}

}  // namespace

void ApngEncoder::Packed::save(std::vector<uint8_t>& out) const {
    for (uint32_t word : {rect.x, rect.y, rect.width, rect.height, duration_ms, uint32_t(blend), uint32_t(data.has_value())})
        append_u32le(out, word);
    if (data) put_bytes(out, *data);
    put_bytes(out, {reinterpret_cast<const uint8_t*>(error.data()), error.size()});
}

ApngEncoder::Packed ApngEncoder::Packed::load(std::span<const uint8_t> bytes) {
    ByteReader in(bytes);
    Packed p;
    p.rect = {in.u32le(), in.u32le(), in.u32le(), in.u32le()};
    p.duration_ms = in.u32le();
    p.blend = in.u32le() != 0;
    if (in.u32le()) p.data = take_bytes(in);
    const std::vector<uint8_t> error = take_bytes(in);
    p.error.assign(error.begin(), error.end());
    if (in.failed() || !in.at_end()) {
        p.data.reset();
        p.error = UNREADABLE_RESULT;
    }
    return p;
}

ApngEncoder::ApngEncoder(const AnimationInfo& info)
    : info_(info), jobs_(packing_threads(info), info.share) {
    const std::vector<Rgb> colours = sorted_distinct(info.colours);
    rgb_ = needs_rgb(colours);
    // Greys alone are stored as their levels, which needs no palette.
    grey_ = !rgb_ && std::all_of(colours.begin(), colours.end(), [](const Rgb& c) { return c[0] == c[1] && c[1] == c[2]; });
    // Pixels that look as they did may show through: palette entry 0 before the colours (so that
    // tRNS, whose missing entries are opaque, holds one byte), a grey level no frame shows, or a
    // colour no frame shows, made transparent, where there is room for one.
    const size_t room = MAX_PALETTE;
    if (grey_) {
        for (size_t level = 0; level < room && !see_through_index_; ++level)
            if (!std::binary_search(colours.begin(), colours.end(), Rgb{uint8_t(level), uint8_t(level), uint8_t(level)}))
                see_through_index_ = uint8_t(level);
    } else if (!rgb_ && colours.size() < room) {
        see_through_index_ = 0;
    } else if (rgb_) {
        for (uint32_t key = 0; !see_through_colour_; ++key) {
            const Rgb candidate{uint8_t(key >> 16), uint8_t(key >> 8), uint8_t(key)};
            if (!std::binary_search(colours.begin(), colours.end(), candidate)) see_through_colour_ = candidate;
        }
    }
    const size_t first_colour = see_through_index_ && !grey_ ? 1 : 0;
    for (size_t k = 0; !rgb_ && k < colours.size(); ++k)
        index_of_[colours[k]] = grey_ ? colours[k][0] : uint8_t(first_colour + k);

    bytes_.assign(std::begin(PNG_SIGNATURE), std::end(PNG_SIGNATURE));
    std::vector<uint8_t> header;
    put_u32(header, info.width);
    put_u32(header, info.height);
    header.push_back(BIT_DEPTH);
    header.push_back(rgb_ ? COLOUR_TYPE_RGB : grey_ ? COLOUR_TYPE_GREY : COLOUR_TYPE_PALETTE);
    header.insert(header.end(), {0, 0, 0});  // deflate, adaptive filters, not interlaced
    put_chunk(bytes_, "IHDR", header);
    actl_at_ = bytes_.size();
    std::vector<uint8_t> control;
    put_u32(control, 0);  // the frame count, filled in by finish
    put_u32(control, info.plays);
    put_chunk(bytes_, "acTL", control);
    std::vector<uint8_t> transparency;
    if (grey_) {
        if (see_through_index_) put_u16(transparency, *see_through_index_);
    } else if (!rgb_) {
        std::vector<uint8_t> palette;
        if (see_through_index_) {
            palette.insert(palette.end(), RGB_BYTES, 0);
            transparency.push_back(TRANSPARENT);
        }
        for (const Rgb& c : colours) palette.insert(palette.end(), c.begin(), c.end());
        put_chunk(bytes_, "PLTE", palette);
    } else if (see_through_colour_) {
        for (uint8_t level : *see_through_colour_) put_u16(transparency, level);
    }
    if (!transparency.empty()) put_chunk(bytes_, "tRNS", transparency);
}

std::vector<uint8_t> ApngEncoder::scanlines(const IndexedImage* previous, const IndexedImage& picture,
                                            const PixelRect& rect, bool keep_runs) const {
    const std::vector<uint8_t> indices = rect_pixels(picture, rect);
    const size_t row_bytes = rgb_ ? size_t(rect.width) * RGB_BYTES : rect.width;
    std::vector<uint8_t> out(row_bytes * rect.height, 0);
    uint8_t to_file[MAX_PALETTE]{};
    for (size_t k = 0; !rgb_ && k < picture.palette.size() && k < MAX_PALETTE; ++k) {
        auto found = index_of_.find(picture.palette[k]);
        if (found != index_of_.end()) to_file[k] = found->second;
    }
    constexpr int NO_SAMPLE = -1;
    std::vector<int> above(rect.width, NO_SAMPLE);  // the samples of the row before
    for (uint32_t y = 0; y < rect.height; ++y) {
        uint8_t* row = &out[size_t(y) * row_bytes];
        uint8_t last_sample = 0;
        for (uint32_t x = 0; x < rect.width; ++x) {
            const size_t at = size_t(rect.y + y) * picture.width + rect.x + x;
            const uint8_t index = indices[size_t(y) * rect.width + x];
            const bool through = previous && previous->palette[previous->pixels[at]] == picture.palette[index];
            if (rgb_) {
                const Rgb colour = through ? *see_through_colour_ : picture.palette[index];
                std::memcpy(&row[size_t(x) * RGB_BYTES], colour.data(), RGB_BYTES);
            } else {
                // A pixel that may show through keeps the run it is in: it repeats its left
                // neighbour when that is its own colour or the transparent entry.
                uint8_t sample = to_file[index];
                if (through) {
                    const uint8_t left = x == 0 ? *see_through_index_ : last_sample;
                    const bool repeats = left == sample || (left != *see_through_index_ && above[x] == sample);
                    sample = keep_runs && repeats ? sample : *see_through_index_;
                }
                last_sample = sample;
                above[x] = sample;
                row[x] = sample;
            }
        }
    }
    return out;
}

std::vector<uint8_t> ApngEncoder::filtered(const std::vector<uint8_t>& lines, uint32_t height, int filter) const {
    const size_t row_bytes = lines.size() / height;
    const int stride = rgb_ ? RGB_BYTES : 1;
    std::vector<uint8_t> out, zero(row_bytes, 0), scratch(row_bytes);
    out.reserve(lines.size() + height);
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* row = &lines[size_t(y) * row_bytes];
        const uint8_t* above = y ? row - row_bytes : zero.data();
        const uint8_t type = filter == ADAPTIVE ? best_filter(row, above, row_bytes, stride, scratch) : uint8_t(filter);
        out.push_back(type);
        const size_t at = out.size();
        out.resize(at + row_bytes);
        filter_row(type, row, above, row_bytes, stride, &out[at]);
    }
    return out;
}

ApngEncoder::Packed ApngEncoder::pack(const IndexedImage* previous, const IndexedImage& picture,
                                      const PixelRect& rect, uint32_t duration_ms) const {
    // The smallest of the frame's codings: rows unfiltered, all with one filter, or each with the
    // filter that suits it; pixels that look as they did drawn again or shown through. They are
    // compared at a quick level, and the best few (only these are kept) packed at the best.
    struct Candidate {
        std::vector<uint8_t> rows;
        bool blend = false;
        size_t quick_size = 0;
        size_t order = 0;  // among equal sizes the one tried first wins
    };
    std::vector<Candidate> best;
    auto by_size = [](const Candidate& a, const Candidate& b) {
        return a.quick_size != b.quick_size ? a.quick_size < b.quick_size : a.order < b.order;
    };
    Packed packed{rect, duration_ms, std::nullopt, false, {}};
    if (!rgb_) {
        // A colour the file's palette (or grey levels) lacks would be written as another.
        bool lacking[MAX_PALETTE]{};
        for (size_t k = 0; k < picture.palette.size() && k < MAX_PALETTE; ++k)
            lacking[k] = !index_of_.count(picture.palette[k]);
        for (uint32_t y = 0; y < rect.height; ++y)
            for (uint32_t x = 0; x < rect.width; ++x)
                if (lacking[picture.pixels[size_t(rect.y + y) * picture.width + rect.x + x]]) {
                    packed.error = "a frame shows a colour that the colours given for the animation leave out";
                    return packed;
                }
    }
    size_t tried = 0;
    std::vector<uint8_t> with_holes;  // kept to see whether keeping runs changed any pixel
    for (int holes : {NO_HOLES, HOLES, HOLES_KEEPING_RUNS}) {
        if (holes != NO_HOLES && (!previous || (!see_through_index_ && !see_through_colour_))) continue;
        if (holes == HOLES_KEEPING_RUNS && rgb_) continue;
        std::vector<uint8_t> lines =
            scanlines(holes != NO_HOLES ? previous : nullptr, picture, rect, holes == HOLES_KEEPING_RUNS);
        // Often no pixel that shows through continues a run: the same rows need no second trial.
        if (holes == HOLES_KEEPING_RUNS && lines == with_holes) continue;
        for (int filter : {int(FILTER_NONE), int(FILTER_SUB), int(FILTER_UP), int(FILTER_PAETH), ADAPTIVE}) {
            Candidate c{filtered(lines, rect.height, filter), holes != NO_HOLES, 0, tried++};
            auto quick = deflated(c.rows, QUICK_LEVEL, packed.error);
            if (!quick) return packed;
            c.quick_size = quick->size();
            best.insert(std::upper_bound(best.begin(), best.end(), c, by_size), std::move(c));
            if (best.size() > PACKED_AT_BEST) best.pop_back();
        }
        if (holes == HOLES) with_holes = std::move(lines);
    }
    // A candidate far behind at the quick level does not catch up at the best one, whose time
    // grows with the frame: only those close to the leader are packed again.
    const size_t close = best.front().quick_size + best.front().quick_size / CLOSE_TO_THE_BEST;
    best.erase(std::find_if(best.begin(), best.end(), [&](const Candidate& c) { return c.quick_size > close; }), best.end());
    for (Candidate& candidate : best) {
        auto data = deflated(candidate.rows, BEST_LEVEL, packed.error);
        if (!data) return packed;
        if (!packed.data || data->size() < packed.data->size()) {
            packed.data = std::move(data);
            packed.blend = candidate.blend;
        }
    }
    return packed;
}

bool ApngEncoder::write_frame(const Packed& frame, std::string& error) {
    if (!frame.data) {
        error = frame.error;
        return false;
    }
    const PixelRect& rect = frame.rect;
    std::vector<uint8_t> control;
    put_u32(control, sequence_++);
    put_u32(control, rect.width);
    put_u32(control, rect.height);
    put_u32(control, rect.x);
    put_u32(control, rect.y);
    // Milliseconds while they fit the 16-bit numerator, else hundredths.
    const bool in_ms = frame.duration_ms <= UINT16_MAX;
    put_u16(control, uint16_t(in_ms ? frame.duration_ms : std::min<uint32_t>((frame.duration_ms + 5) / 10, UINT16_MAX)));
    put_u16(control, in_ms ? MS_PER_SECOND : CENTISECONDS_PER_SECOND);
    control.push_back(DISPOSE_NONE);
    control.push_back(frame.blend ? BLEND_OVER : BLEND_SOURCE);
    put_chunk(bytes_, "fcTL", control);
    if (frames_ == 0) {
        put_chunk(bytes_, "IDAT", *frame.data);  // the first frame is also the picture of plain viewers
    } else {
        std::vector<uint8_t> frame_data;
        put_u32(frame_data, sequence_++);
        frame_data.insert(frame_data.end(), frame.data->begin(), frame.data->end());
        put_chunk(bytes_, "fdAT", frame_data);
    }
    ++frames_;
    return true;
}

bool ApngEncoder::add(const AnimationFrame& frame, std::string& error) {
    PixelRect rect = previous_ ? changed_rect(*previous_, *frame.picture, frame.may_differ)
                               : PixelRect{0, 0, info_.width, info_.height};
    if (rect.empty()) rect = {0, 0, 1, 1};  // a frame holds at least one pixel
    auto job = [this, previous = previous_, picture = frame.picture, rect, duration = frame.duration_ms] {
        return pack(previous.get(), *picture, rect, duration);
    };
    previous_ = frame.picture;
    return jobs_.start(job, [&](const Packed& packed) { return write_frame(packed, error); });
}

std::optional<std::vector<uint8_t>> ApngEncoder::finish(std::string& error) {
    if (!jobs_.finish([&](const Packed& packed) { return write_frame(packed, error); })) return std::nullopt;
    if (jobs_.only_coding()) return std::vector<uint8_t>{};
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

}  // namespace planox::exports
