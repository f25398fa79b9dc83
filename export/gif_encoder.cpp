#include "export/gif_encoder.h"

#include <algorithm>
#include <gif_lib.h>
#include <new>

#include "export/gif_lzw.h"

namespace planox::exports {

namespace {

constexpr uint32_t MS_PER_CENTISECOND = 10;
constexpr uint64_t SHORTEST_SHOWN = 2;  // centiseconds: browsers show shorter frames for 10
constexpr uint64_t MAX_DELAY = 0xFFFF;  // centiseconds in a graphic control block
constexpr int MAX_TABLE = 256;
constexpr int MIN_CODE_SIZE = 2;        // GIF's least, even for a table of 2 colours
constexpr char LOOP_APPLICATION[] = "NETSCAPE2.0";
constexpr uint8_t LOOP_SUB_BLOCK = 1;
constexpr PixelRect SINGLE_PIXEL{0, 0, 1, 1};
constexpr size_t MAX_SUB_BLOCK = 255;
constexpr size_t SMALL_FRAME = 65536;  // pixels
constexpr uint32_t NO_TABLE = 0xFFFFFFFF;  // a saved coding in the file's own table
constexpr int MAX_CODE_SIZE = 8;

int write_bytes(GifFileType* gif, const GifByteType* data, int length) {
    auto* bytes = static_cast<std::vector<uint8_t>*>(gif->UserData);
    bytes->insert(bytes->end(), data, data + length);
    return length;
}

// Tables hold a power of two of entries, at least 4 here: the code size can be no smaller.
int bits_for(size_t entries) {
    int bits = MIN_CODE_SIZE;
    while ((size_t(1) << bits) < entries) ++bits;
    return bits;
}

// Which neighbours a pixel that may show through is drawn again to match: its left one only, also
// its right one, also the one above, all three.
constexpr int RUN_AFTER = 0, RUN_BEFORE = 1, RUN_ABOVE = 2, RUN_ANY = 3;
// Its left one, or for the first pixel of a row the last of the row above: the coder's strings
// go on from one row into the next.
constexpr int RUN_ACROSS_ROWS = 4;

// A table of `colours`, padded with black to its power of two.
struct ColourTable {
    ColorMapObject* map;
    explicit ColourTable(const std::vector<Rgb>& colours) {
        std::vector<GifColorType> entries(size_t(1) << bits_for(colours.size()), GifColorType{});
        for (size_t k = 0; k < colours.size(); ++k) entries[k] = {colours[k][0], colours[k][1], colours[k][2]};
        map = GifMakeMapObject(int(entries.size()), entries.data());
    }
    ~ColourTable() { GifFreeMapObject(map); }
    ColourTable(const ColourTable&) = delete;
    ColourTable& operator=(const ColourTable&) = delete;
};

// Each colour once, in the order of the palette.
std::vector<Rgb> distinct(const std::vector<Rgb>& palette) {
    std::vector<Rgb> colours;
    for (const Rgb& c : palette)
        if (std::find(colours.begin(), colours.end(), c) == colours.end()) colours.push_back(c);
    return colours;
}

// An exact time in milliseconds rounded to hundredths.
uint64_t centiseconds_at(uint64_t ms) { return (ms + MS_PER_CENTISECOND / 2) / MS_PER_CENTISECOND; }

// Memory for a frame's codings besides the pictures: its pixels, their alternatives, the runs and
// codes of each trial.
constexpr uint64_t CODING_BYTES_PER_PIXEL = 12;

std::string gif_error(int code) {
    if (code == E_GIF_ERR_NOT_ENOUGH_MEM) throw std::bad_alloc();
    const char* text = GifErrorString(code);
    return text ? text : "giflib error " + std::to_string(code);
}

}  // namespace

static_assert(NO_TRANSPARENT_COLOR == -1, "Coding::transparent says none as giflib does");

size_t GifEncoder::Coding::bytes() const {
    return codes.size() + (own_table ? 3 * (size_t(1) << bits_for(own_table->size())) : 0);
}

namespace {

bool put_image(GifFileType* gif, const PixelRect& rect, const GifEncoder::Coding& coding, uint64_t centiseconds) {
    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSE_DO_NOT;  // the next frame draws over this one
    control.DelayTime = int(centiseconds);
    control.TransparentColor = coding.transparent;
    GifByteType extension[4];
    const size_t length = EGifGCBToExtension(&control, extension);
    if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(length), extension) == GIF_ERROR) return false;
    std::optional<ColourTable> local;
    if (coding.own_table) local.emplace(*coding.own_table);
    // giflib keeps a copy of the last frame's own table and drops it unfreed when the next frame
    // has none; it is freed here first.
    if (!local && gif->Image.ColorMap) {
        GifFreeMapObject(gif->Image.ColorMap);
        gif->Image.ColorMap = nullptr;
    }
    if (EGifPutImageDesc(gif, int(rect.x), int(rect.y), int(rect.width), int(rect.height), false,
                         local ? local->map : nullptr) == GIF_ERROR)
        return false;
    // giflib has just written the code size of the table; the frame's codes may use fewer bits.
    static_cast<std::vector<uint8_t>*>(gif->UserData)->back() = uint8_t(coding.code_size);
    // The codes go out in sub-blocks of at most
    // 255 bytes, each led by its length.
    for (size_t at = 0; at < coding.codes.size(); at += MAX_SUB_BLOCK) {
        GifByteType block[MAX_SUB_BLOCK + 1];
        const size_t piece = std::min(MAX_SUB_BLOCK, coding.codes.size() - at);
        block[0] = GifByteType(piece);
        std::copy_n(&coding.codes[at], piece, block + 1);
        if ((at == 0 ? EGifPutCode(gif, 0, block) : EGifPutCodeNext(gif, block)) == GIF_ERROR) return false;
    }
    return EGifPutCodeNext(gif, nullptr) != GIF_ERROR;
}

}  // namespace

namespace {

void save_coding(const GifEncoder::Coding& c, std::vector<uint8_t>& out) {
    append_u32le(out, c.own_table ? uint32_t(c.own_table->size()) : NO_TABLE);
    for (size_t k = 0; c.own_table && k < c.own_table->size(); ++k)
        out.insert(out.end(), (*c.own_table)[k].begin(), (*c.own_table)[k].end());
    append_u32le(out, uint32_t(c.transparent));
    append_u32le(out, uint32_t(c.code_size));
    put_bytes(out, c.codes);
}

GifEncoder::Coding load_coding(ByteReader& in) {
    GifEncoder::Coding c;
    if (const uint32_t colours = in.u32le(); colours != NO_TABLE && colours <= uint32_t(MAX_TABLE)) {
        c.own_table.emplace();
        for (uint32_t k = 0; k < colours; ++k) c.own_table->push_back({in.u8(), in.u8(), in.u8()});
    } else if (colours != NO_TABLE) {
        in.skip(in.remaining() + 1);  // no table holds so many: the bytes are not a coding
    }
    c.transparent = int(int32_t(in.u32le()));
    c.code_size = int(in.u32le());
    if (c.code_size < MIN_CODE_SIZE || c.code_size > MAX_CODE_SIZE) in.skip(in.remaining() + 1);
    c.codes = take_bytes(in);
    return c;
}

}  // namespace

void GifEncoder::Coded::save(std::vector<uint8_t>& out) const {
    for (uint32_t word : {rect.x, rect.y, rect.width, rect.height, uint32_t(centiseconds), uint32_t(centiseconds >> 32)})
        append_u32le(out, word);
    save_coding(coding, out);
    save_coding(pause, out);
}

GifEncoder::Coded GifEncoder::Coded::load(std::span<const uint8_t> bytes) {
    ByteReader in(bytes);
    Coded c;
    c.rect = {in.u32le(), in.u32le(), in.u32le(), in.u32le()};
    c.centiseconds = in.u32le();
    c.centiseconds |= uint64_t(in.u32le()) << 32;
    c.coding = load_coding(in);
    c.pause = load_coding(in);
    if (in.failed() || !in.at_end()) c.error = UNREADABLE_RESULT;
    return c;
}

GifEncoder::GifEncoder(const AnimationInfo& info)
    : info_(info),
      jobs_(threads_within_budget(info.threads, CODING_BYTES_PER_PIXEL * info.width * info.height), info.share) {}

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
    // The first frame's colours (later frames bring tables of their own where they need others),
    // in the order of the colours counted before the first frame, then those no frame shows. They
    // stay: a table with free entries would add a see-through trial to every large frame, which
    // took 60 % more time on 600 whole screens and gained nothing.
    global_colours_ = distinct(first.palette);
    if (!info_.colours.empty() && info_.colours.size() <= MAX_TABLE) {
        std::vector<Rgb> ranked;
        for (const Rgb& colour : info_.colours)
            if (std::find(global_colours_.begin(), global_colours_.end(), colour) != global_colours_.end())
                ranked.push_back(colour);
        for (const Rgb& colour : global_colours_)
            if (std::find(ranked.begin(), ranked.end(), colour) == ranked.end()) ranked.push_back(colour);
        global_colours_ = std::move(ranked);
    }
    ColourTable global(global_colours_);
    if (EGifPutScreenDesc(gif_, int(info_.width), int(info_.height), bits_for(global_colours_.size()), 0,
                          global.map) == GIF_ERROR) {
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

std::optional<GifEncoder::Coding> GifEncoder::coding(const IndexedImage* previous, const IndexedImage& picture,
                                                     const PixelRect& rect, std::vector<Rgb> colours, bool own,
                                                     const std::vector<Rgb>& extras,
                                                     std::optional<int> shows_through) const {
    const bool holes = previous != nullptr;
    Coding c;
    c.pixels.resize(size_t(rect.width) * rect.height);
    std::vector<uint8_t> alternatives(holes ? c.pixels.size() : 0);
    if (holes && shows_through) {
        c.transparent = *shows_through;  // an entry of the file's table no changed pixel needs
    } else if (holes) {
        const size_t room = own ? MAX_TABLE : size_t(1) << bits_for(colours.size());
        if (colours.size() >= room) return std::nullopt;
        c.transparent = int(colours.size());
        if (own) {
            colours.push_back(Rgb{});  // the entry that shows through
            for (const Rgb& extra : extras)
                if (colours.size() < MAX_TABLE) colours.push_back(extra);
        }
    }
    int to_table[MAX_TABLE];
    for (size_t k = 0; k < picture.palette.size() && k < MAX_TABLE; ++k) {
        to_table[k] = -1;
        for (size_t t = 0; t < colours.size() && to_table[k] < 0; ++t)
            if (int(t) != c.transparent && colours[t] == picture.palette[k]) to_table[k] = int(t);
    }
    for (uint32_t y = 0; y < rect.height; ++y)
        for (uint32_t x = 0; x < rect.width; ++x) {
            const size_t at = size_t(rect.y + y) * picture.width + rect.x + x;
            const uint8_t index = picture.pixels[at];
            uint8_t& out = c.pixels[size_t(y) * rect.width + x];
            if (holes && previous->palette[previous->pixels[at]] == picture.palette[index]) {
                // Shown through, or drawn again in the colour it has, where the table holds it.
                out = uint8_t(c.transparent);
                alternatives[size_t(y) * rect.width + x] = to_table[index] < 0 ? out : uint8_t(to_table[index]);
            } else {
                if (to_table[index] < 0) return std::nullopt;
                out = uint8_t(to_table[index]);
                if (holes) alternatives[size_t(y) * rect.width + x] = out;
            }
        }
    if (own) c.own_table = std::move(colours);
    // The codes need only cover the indices the frame uses, not its whole table: those of its
    // pixels that must be drawn and the one that shows through, or also those of the pixels that
    // may be drawn again instead.
    uint8_t needed = 0, drawn_again = 0;
    for (uint8_t index : c.pixels) needed = std::max(needed, index);
    for (uint8_t index : alternatives) drawn_again = std::max(drawn_again, index);
    const int least = bits_for(size_t(needed) + 1), most = bits_for(size_t(std::max(needed, drawn_again)) + 1);
    const std::vector<uint8_t> base = std::move(c.pixels);
    // The further trials pay on small frames (a sprite's), where they cost little; a frame of
    // most of the screen takes the first ones only.
    const bool small = base.size() <= SMALL_FRAME;
    bool first = true;
    std::vector<uint8_t> chosen_others;
    // The runner-up of a large frame's quick comparison, coded in full too.
    struct RunnerUp {
        std::vector<uint8_t> pixels, others;
        size_t quick_size = SIZE_MAX;
    } runner_up;
    for (int code_size : {most, least}) {
        if (!first && (code_size == most || !small)) break;
        // Pixels whose colour the codes cannot reach show through.
        std::vector<uint8_t> reachable = alternatives;
        for (uint8_t& index : reachable)
            if (index >> code_size) index = uint8_t(c.transparent);
        // A large frame's arrangements are compared by a quick coding; the best is coded in
        // full below.
        auto consider = [&](std::vector<uint8_t> pixels, const std::vector<uint8_t>* others = nullptr) {
            std::vector<uint8_t> codes = gif_lzw(pixels, code_size, others ? *others : reachable, small);
            if (!small && !first && codes.size() >= c.codes.size() && codes.size() < runner_up.quick_size && code_size == most)
                runner_up = {std::move(pixels), others ? *others : reachable, codes.size()};
            if (first || codes.size() < c.codes.size()) {
                if (!small && !first && code_size == most)
                    runner_up = {std::move(c.pixels), chosen_others, c.codes.size()};
                c.pixels = std::move(pixels);
                c.codes = std::move(codes);
                c.code_size = code_size;
                chosen_others = others ? *others : reachable;
                first = false;
            }
        };
        consider(base);
        if (!holes) continue;
        // Also tried: every pixel that may show through drawn again, unless showing through
        // lengthens the string (where neither does, the coder takes the first index).
        if (small) {
            std::vector<uint8_t> drawn = base, through = base;
            for (size_t i = 0; i < drawn.size(); ++i)
                if (drawn[i] == c.transparent) drawn[i] = reachable[i];
            consider(std::move(drawn), &through);
        }
        // Also tried: a pixel that may show through is drawn again where that continues the run
        // of its left neighbour (or starts the run of its right one, or repeats the one above),
        // which keeps the strings of a picture's own patterns whole.
        for (int rule : {RUN_AFTER, RUN_BEFORE, RUN_ABOVE, RUN_ANY, RUN_ACROSS_ROWS}) {
            if (rule == RUN_ACROSS_ROWS && !small) break;
            std::vector<uint8_t> runs = base;
            for (size_t i = 0; i < runs.size(); ++i) {
                if (runs[i] != c.transparent || reachable[i] == c.transparent) continue;
                const bool after_run = (i % rect.width != 0 || (rule == RUN_ACROSS_ROWS && i > 0)) && runs[i - 1] == reachable[i];
                const bool before_run =
                    (rule == RUN_BEFORE || rule == RUN_ANY) && (i + 1) % rect.width != 0 && base[i + 1] == reachable[i];
                const bool below_run = (rule == RUN_ABOVE || rule == RUN_ANY) && i >= rect.width && runs[i - rect.width] == reachable[i];
                if (after_run || before_run || below_run) runs[i] = reachable[i];
            }
            consider(std::move(runs));
        }
    }
    if (!small) {
        c.codes = gif_lzw(c.pixels, c.code_size, chosen_others);
        // The runner-up, coded in full too, keeps a misjudged quick choice from costing much.
        if (!runner_up.pixels.empty()) {
            std::vector<uint8_t> codes = gif_lzw(runner_up.pixels, most, runner_up.others);
            if (codes.size() < c.codes.size()) {
                c.pixels = std::move(runner_up.pixels);
                c.codes = std::move(codes);
                c.code_size = most;
            }
        }
    }
    return c;
}

GifEncoder::Coding GifEncoder::best_coding(const IndexedImage* previous, const IndexedImage& picture,
                                           const PixelRect& rect) const {
    // The colours the rectangle shows, and those of its pixels that look other than they did.
    std::vector<Rgb> shown, changed;
    bool used[MAX_TABLE]{}, used_changed[MAX_TABLE]{};
    for (uint32_t y = 0; y < rect.height; ++y)
        for (uint32_t x = 0; x < rect.width; ++x) {
            const size_t at = size_t(rect.y + y) * picture.width + rect.x + x;
            const uint8_t index = picture.pixels[at];
            used[index] = true;
            if (previous && previous->palette[previous->pixels[at]] != picture.palette[index]) used_changed[index] = true;
        }
    for (size_t k = 0; k < picture.palette.size(); ++k) {
        if (used[k]) shown.push_back(picture.palette[k]);
        if (used_changed[k]) changed.push_back(picture.palette[k]);
    }
    shown = distinct(shown);
    changed = distinct(changed);
    // Every way that can code the frame; the smallest is written.
    std::optional<Coding> best;
    auto consider = [&](std::optional<Coding> c) {
        if (c && (!best || c->bytes() < best->bytes())) best = std::move(c);
    };
    consider(coding(nullptr, picture, rect, global_colours_, false));
    consider(coding(nullptr, picture, rect, shown, true));
    if (previous) {
        consider(coding(previous, picture, rect, global_colours_, false));
        // An entry of the file's table whose colour no changed pixel shows may stand for the
        // pixels that show through: a full table has no other, and a low one keeps the codes
        // of a frame of few colours short.
        if (size_t(rect.width) * rect.height <= SMALL_FRAME)
            for (size_t t = 0; t < global_colours_.size(); ++t)
                if (std::find(changed.begin(), changed.end(), global_colours_[t]) == changed.end()) {
                    consider(coding(previous, picture, rect, global_colours_, false, {}, int(t)));
                    break;  // the lowest such entry keeps the codes shortest
                }
        // A table of its own for the changed colours; the colours that stay fill its free
        // entries, so that pixels in them can lengthen strings instead of showing through.
        std::vector<Rgb> staying;
        for (const Rgb& colour : shown)
            if (std::find(changed.begin(), changed.end(), colour) == changed.end()) staying.push_back(colour);
        for (size_t table = size_t(1) << bits_for(changed.size() + 1); table <= MAX_TABLE; table *= 2) {
            const size_t fits = std::min(staying.size(), table - changed.size() - 1);
            consider(coding(previous, picture, rect, changed, true, {staying.begin(), staying.begin() + std::ptrdiff_t(fits)}));
            if (fits == staying.size()) break;
        }
    }
    return std::move(*best);
}

bool GifEncoder::write(const Coded& frame, std::string& error) {
    if (!frame.error.empty()) {
        error = frame.error;
        return false;
    }
    uint64_t centiseconds = frame.centiseconds;
    const Coding* coding = &frame.coding;
    PixelRect rect = frame.rect;
    // Longer than one delay can say: the rest is spent on frames that change nothing.
    do {
        const uint64_t now = std::min(centiseconds, MAX_DELAY);
        if (!put_image(gif_, rect, *coding, now)) {
            error = gif_error(gif_->Error);
            return false;
        }
        centiseconds -= now;
        coding = &frame.pause;
        rect = SINGLE_PIXEL;
    } while (centiseconds > 0);
    return true;
}

bool GifEncoder::add(const AnimationFrame& frame, std::string& error) {
    const uint64_t start = centiseconds_at(elapsed_ms_);
    elapsed_ms_ += frame.duration_ms;
    if (held_) {
        if (start - held_->start >= SHORTEST_SHOWN) {
            if (ready_ && !code(*ready_, held_->start - ready_->start, error)) return false;
            ready_ = std::move(held_);
            held_ = Held{frame.picture, frame.may_differ, start};
        } else {
            held_ = merged(*held_, frame.picture, frame.may_differ);
        }
        return true;
    }
    held_ = Held{frame.picture, std::nullopt, start};
    return true;
}

GifEncoder::Held GifEncoder::merged(const Held& early, const SharedPicture& picture,
                                    const std::optional<PixelRect>& may_differ) {
    // The early frame is never shown, and the later one starts in its place. It may differ from
    // the frame before the early one wherever either of them changed.
    ++timing_.merged;
    std::optional<PixelRect> area;
    if (early.may_differ && may_differ) area = bounding_rect(*early.may_differ, *may_differ);
    return Held{picture, area, early.start};
}

bool GifEncoder::code(const Held& frame, uint64_t centiseconds, std::string& error) {
    const IndexedImage& picture = *frame.picture;
    if (!gif_ && !begin(picture, error)) return false;
    PixelRect rect = previous_ ? changed_rect(*previous_, picture, frame.may_differ) : PixelRect{0, 0, info_.width, info_.height};
    // A frame must hold a pixel; one that changes nothing restates the top-left one.
    if (rect.empty()) rect = SINGLE_PIXEL;
    auto job = [this, previous = previous_, picture = frame.picture, rect, centiseconds] {
        Coded coded{rect, centiseconds, best_coding(previous.get(), *picture, rect), {}, {}};
        if (centiseconds > MAX_DELAY) coded.pause = best_coding(nullptr, *picture, SINGLE_PIXEL);
        return coded;
    };
    previous_ = frame.picture;
    timing_.length_ms += centiseconds * MS_PER_CENTISECOND;
    return jobs_.start(job, [&](const Coded& coded) { return write(coded, error); });
}

std::optional<std::vector<uint8_t>> GifEncoder::finish(std::string& error) {
    if (held_) {
        // The last frame must be shown: too short, it takes the place of the one before it.
        const uint64_t end = centiseconds_at(elapsed_ms_);
        if (end - held_->start < SHORTEST_SHOWN && ready_) {
            held_ = merged(*ready_, held_->picture, held_->may_differ);
            ready_.reset();
        }
        uint64_t centiseconds = end - held_->start;
        if (centiseconds < SHORTEST_SHOWN) {
            timing_.held_ms = uint32_t((SHORTEST_SHOWN - centiseconds) * MS_PER_CENTISECOND);
            centiseconds = SHORTEST_SHOWN;
        }
        const bool coded = (!ready_ || code(*ready_, held_->start - ready_->start, error)) && code(*held_, centiseconds, error);
        held_.reset();
        ready_.reset();
        if (!coded) return std::nullopt;
    }
    if (!jobs_.finish([&](const Coded& coded) { return write(coded, error); })) return std::nullopt;
    if (jobs_.only_coding()) return std::vector<uint8_t>{};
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

}  // namespace planox::exports
