// The web page's way into the core: planox's own program start, the container's index, the
// replay that zr7 render does and the MAG load, each behind a C function the ES module calls.
//
// Results go out as a record of 32-bit words (what each word means is told at each function and
// read back by web/planox.js), the texts beside it and one picture of palette indices.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/file_names.h"
#include "common/working_image.h"
#include "driver/command_line.h"
#include "inspect/entry_index.h"
#include "inspect/entry_types.h"
#include "inspect/mag_info.h"
#include "inspect/screen_colours.h"
#include "inspect/screen_picture.h"
#include "inspect/screen_player.h"
#include "inspect/walk_fault.h"
#include "mag/mag_image.h"
#include "mag/mag_reader.h"

#include <emscripten/emscripten.h>

namespace {

using namespace planox;

constexpr uint32_t NONE = 0xFFFFFFFF;

// What the last call produced.
std::vector<uint32_t> record;
std::vector<std::string> texts;
std::vector<uint8_t> pixels;

uint32_t* finish() {
    record.insert(record.begin(), static_cast<uint32_t>(record.size()));
    return record.data();
}

void begin() {
    record.clear();
    texts.clear();
}

uint32_t offset_in(std::span<const uint8_t> file, std::span<const uint8_t> part) {
    return part.empty() ? NONE : static_cast<uint32_t>(part.data() - file.data());
}

void keep_picture(ConstWorkingImage screen) { pixels = screen_picture(screen).pixels; }

void put_palette(const std::vector<Rgb>& palette) {
    for (const Rgb& c : palette)
        for (uint8_t level : c) record.push_back(level);
}

// Where the colours of a rendered screen come from.
enum PaletteSource : uint32_t {
    GIVEN = 0,     // colours passed in
    CHOSEN = 1,    // the palette entry asked for
    IN_FORCE = 2,  // the last palette entry up to the rendered entry
    FIRST = 3,     // none before it: the container's first palette entry
    GREY = 4,      // the container has none
};

void put_mag_info(const MagInfo& info) {
    for (const MagTextRange& r : {info.signature, info.machine, info.user, info.comment}) {
        record.push_back(static_cast<uint32_t>(r.from));
        record.push_back(static_cast<uint32_t>(r.to));
    }
    const MagHeaderFields& h = info.header ? *info.header : MagHeaderFields{};
    record.insert(record.end(), {info.header ? 1u : 0u, static_cast<uint32_t>(h.at), h.cut_short ? 1u : 0u, h.machine,
                                 h.flags, h.mode, h.x_start, h.y_start, h.x_end, h.y_end, h.flag_a, h.flag_b,
                                 h.flag_b_size, h.pixels, h.pixel_size,
                                 info.palette_at ? static_cast<uint32_t>(*info.palette_at) : NONE});
    const ScreenRect& c = info.covers ? *info.covers : ScreenRect{};
    record.insert(record.end(), {info.refusal ? 1u : 0u, info.covers ? 1u : 0u, c.x1, c.y1, c.x2, c.y2});
    texts.push_back(info.refusal ? *info.refusal : "");
}

// A container being rendered: its bytes (kept, for a held one), its index, the player that
// replays it, moved forward from call to call, and its first fault as zr7 check reports it. The
// check is the player's own replay to the last entry, which is where a page shows a container
// first: one walk and one replay open it.
struct HeldContainer {
    explicit HeldContainer(std::span<const uint8_t> file) : view(file) {}
    explicit HeldContainer(std::vector<uint8_t> copy) : kept(std::move(copy)), view(kept) {}

    // Checks up to `count` more entries; true once every entry is checked.
    bool check(size_t count) {
        if (checked) return true;
        const size_t last = index->entries();
        const size_t to = player.index() + std::min(count, last - player.index());
        if (!player.seek(to) || to == last) {
            checked = true;
            // A damaged image stops the replay; past the whole entries, the walk's own stop.
            first_fault = player.fault() ? player.fault() : walk_fault(*index);
        }
        return checked;
    }

    std::vector<uint8_t> kept;
    std::span<const uint8_t> view;
    std::unique_ptr<EntryIndex> index = index_of_bytes(view);
    ScreenPlayer player{*index};
    bool checked = false;
    std::optional<ContainerFault> first_fault;
};

// The walk's part of a container's record (see pw_read_container), the fault's words left 0.
void put_walk(std::span<const uint8_t> file, const EntryIndex& index) {
    const WalkStatus walked = index.stop() ? index.stop()->status : WalkStatus::ok;
    record.insert(record.end(), {static_cast<uint32_t>(walked), static_cast<uint32_t>(index.entries()), 0, 0, 0});
    texts.resize(2);
    for (size_t k = 1; k <= index.entries(); ++k) {
        WalkStatus status = WalkStatus::ok;
        const ContainerEntry e = *index.entry(k, true, status);  // bytes in memory are always there
        texts.push_back(entry_type_name(e.type));
        record.insert(record.end(), {static_cast<uint32_t>(e.offset), e.type, static_cast<uint32_t>(e.length),
                                     offset_in(file, e.name), offset_in(file, e.reference), e.x1, e.y1, e.x2, e.y2,
                                     offset_in(file, e.data), static_cast<uint32_t>(e.data.size())});
    }
}

// A fault as the records give it: its kind (0 none, 1 the header, 2 an entry), index and offset
// at `at`; its problem and zr7 check's line for it as texts 0 and 1.
void put_fault(const std::optional<ContainerFault>& fault, size_t at) {
    if (!fault) return;
    record[at] = header_refused(fault->walk) ? 1 : 2;
    record[at + 1] = static_cast<uint32_t>(fault->index);
    record[at + 2] = static_cast<uint32_t>(fault->offset);
    texts[0] = fault_problem(*fault);
    texts[1] = fault_line(*fault);
}

std::map<uint32_t, std::unique_ptr<HeldContainer>> held;
uint32_t next_handle = 1;

uint32_t* render_record(HeldContainer& container, uint32_t entry, uint32_t palette_entry, const uint8_t* colours,
                        int levels) {
    begin();
    const EntryIndex& index = *container.index;
    auto fail = [&](const std::string& why) {
        record = {1};
        texts = {why};
        return finish();
    };
    if (index.stop() && index.stop()->index == 0) return fail(index.stop()->problem);
    const size_t count = index.entries();
    if (entry > count) return fail(asked_for_line(entry, count, index.stop().has_value()));

    // The check moves the player, so it comes first.
    container.check(SIZE_MAX);
    ScreenPlayer& player = container.player;
    std::optional<std::vector<Rgb>> given;
    if (colours && levels) {
        given = palette_from_entry({colours, PALETTE_BYTES});
    } else if (colours) {
        given.emplace();
        for (size_t k = 0; k < PALETTE_COLOURS; ++k) given->push_back({colours[3 * k], colours[3 * k + 1], colours[3 * k + 2]});
    }
    const std::optional<size_t> chosen = palette_entry && !colours ? std::optional<size_t>(palette_entry) : std::nullopt;
    // A palette entry asked for is checked even when colours are given, as it always was.
    if (palette_entry) {
        if (auto wrong = player.choose_colours(palette_entry, std::nullopt)) return fail(*wrong);
    }
    player.choose_colours(chosen, given);
    player.seek(entry);
    const std::optional<ContainerFault>& fault = container.first_fault;

    const ScreenColours shown = player.colours();
    uint32_t source = GREY;
    switch (shown.source) {
    case ColourSource::given: source = GIVEN; break;
    case ColourSource::chosen: source = CHOSEN; break;
    case ColourSource::in_force: source = IN_FORCE; break;
    case ColourSource::first: source = FIRST; break;
    case ColourSource::fallback: source = GREY; break;
    }
    keep_picture(player.screen());
    record.insert(record.end(), {0, source, static_cast<uint32_t>(shown.entry),
                                 fault ? static_cast<uint32_t>(fault->index) : 0u,
                                 fault ? static_cast<uint32_t>(fault->offset) : 0u});
    put_palette(shown.palette);
    record.push_back(entry);
    texts = {"", fault ? fault_line(*fault) : ""};
    return finish();
}

}  // namespace

extern "C" {

// Runs planox with the arguments in the page's file system as it stands; the author of a new
// container is `author` (no prompt), or with `has_author` 0 neither variable is set and planox
// asks, reading an empty input. Returns the exit status.
EMSCRIPTEN_KEEPALIVE int pw_run(int argc, char** argv, const char* author, int has_author) {
    // The runtime's own defaults (USER=web_user) must not reach the header.
    unsetenv("USER");
    unsetenv("KTBUSR");
    if (has_author) setenv("KTBUSR", author, 1);
    int status = program_start(argc, argv);
    std::fflush(stdout);
    std::fflush(stderr);
    return status;
}

// Record: walk status, entry count, fault kind (0 none, 1 the header, 2 an entry), fault index
// (from 1), fault offset; then per entry: offset, type, length, name at, reference at, x1, y1,
// x2, y2, data at, data size ("at" are file offsets, NONE for an absent field).
// Texts: the problem, zr7 check's line for it, then each entry's type name.
EMSCRIPTEN_KEEPALIVE uint32_t* pw_read_container(const uint8_t* bytes, uint32_t size) {
    begin();
    HeldContainer container(std::span<const uint8_t>(bytes, size));
    container.check(SIZE_MAX);
    put_walk(container.view, *container.index);
    put_fault(container.first_fault, 2);
    return finish();
}

// The screen after entry `entry` (from 1; 0 is the empty screen; NONE the last whole entry), replayed as zr7
// render replays it. Colours: the 48
// bytes at `colours` when not null (8-bit levels, or with `levels` as a palette entry stores them),
// else palette entry `palette_entry` when not 0,
// else the palette in force, else the container's first palette, else grey.
// Record: status (0, or 1 with the reason as text 0), palette source, its entry number, the index
// and offset of the container's first fault, wherever it lies (0 when none; its line is text 1;
// when it lies on the way, the screen is the one before it), then 48 palette levels and the
// entry rendered. The picture is kept for pw_pixels.
EMSCRIPTEN_KEEPALIVE uint32_t* pw_render(const uint8_t* bytes, uint32_t size, uint32_t entry, uint32_t palette_entry,
                                         const uint8_t* colours, int levels) {
    std::span<const uint8_t> file(bytes, size);
    HeldContainer container(file);
    if (entry == NONE) entry = static_cast<uint32_t>(container.index->entries());
    return render_record(container, entry, palette_entry, colours, levels);
}

// Keeps a copy of a container for the page to step through with pw_held_render: a step forward
// replays only the entries between, a step back starts over. Record: its handle, then the
// container's record as pw_read_container gives it, but with the fault's words 0: the fault
// is known once pw_held_check has checked every entry.
EMSCRIPTEN_KEEPALIVE uint32_t* pw_hold(const uint8_t* bytes, uint32_t size) {
    begin();
    const uint32_t handle = next_handle++;
    auto kept = std::make_unique<HeldContainer>(std::vector<uint8_t>(bytes, bytes + size));
    record = {handle};
    put_walk(kept->view, *kept->index);
    held[handle] = std::move(kept);
    return finish();
}

// Checks up to `count` more entries of a held container, as zr7 check does, so that a long one
// is checked a piece at a time. Record: 1 once every entry is checked (0 before; 2 when the
// handle holds none), the entries replayed so far, then the fault's kind, index and offset as
// pw_read_container gives them (texts 0 and 1).
EMSCRIPTEN_KEEPALIVE uint32_t* pw_held_check(uint32_t handle, uint32_t count) {
    begin();
    auto found = held.find(handle);
    if (found == held.end()) {
        record = {2, 0, 0, 0, 0};
        return finish();
    }
    HeldContainer& container = *found->second;
    const bool done = container.check(count);
    record = {done ? 1u : 0u, static_cast<uint32_t>(container.player.index()), 0, 0, 0};
    texts.resize(2);
    if (done) put_fault(container.first_fault, 2);
    return finish();
}

// pw_render on a held container; status 1 when the handle holds none.
EMSCRIPTEN_KEEPALIVE uint32_t* pw_held_render(uint32_t handle, uint32_t entry, uint32_t palette_entry,
                                              const uint8_t* colours, int levels) {
    auto found = held.find(handle);
    if (found == held.end()) {
        begin();
        record = {1};
        texts = {"this container was let go"};
        return finish();
    }
    return render_record(*found->second, entry, palette_entry, colours, levels);
}

EMSCRIPTEN_KEEPALIVE void pw_release(uint32_t handle) { held.erase(handle); }

// Loads a MAG file, or a pair (`has_second`), as planox does, and describes each file.
// Record: the load's fault (MagStatus) and the file it belongs to, the number of files, then per
// file its description (see put_mag_info; its refusal is text k, the load's follows them), then
// 48 palette levels of the
// first file's header (grey when it has no usable header).
EMSCRIPTEN_KEEPALIVE uint32_t* pw_decode_mag(const uint8_t* first, uint32_t first_size, const uint8_t* second,
                                             uint32_t second_size, int has_second) {
    begin();
    std::span<const uint8_t> first_file(first, first_size);
    std::optional<std::span<const uint8_t>> second_file;
    if (has_second) second_file = std::span<const uint8_t>(second, second_size);
    std::vector<uint8_t> screen(IMAGE_BYTES, 0);
    WorkingImage view(screen.data(), IMAGE_BYTES);
    MagLoad load = load_mag_bytes(view, first_file, second_file);
    // A refused load leaves the image packed and partly drawn: nothing of it is shown.
    if (load.fault != MagStatus::ok) std::fill(screen.begin(), screen.end(), uint8_t{0});
    keep_picture(view);

    record.insert(record.end(), {static_cast<uint32_t>(load.fault), static_cast<uint32_t>(load.file), has_second ? 2u : 1u});
    // Each file's verdict is the load's where the load decoded it: a second file is decoded on its
    // own only when the first stopped the load before it.
    const MagInfo first_info = describe_mag(first_file, load.file == 0 ? load.fault : MagStatus::ok);
    put_mag_info(first_info);
    std::optional<MagInfo> second_info;
    if (second_file) {
        const bool decoded = load.fault == MagStatus::ok || load.file == 1;
        second_info = decoded ? describe_mag(*second_file, load.fault) : describe_mag(*second_file);
        put_mag_info(*second_info);
    }
    // The load's own refusal in zr7 mag's words, for the file it belongs to.
    if (load.fault != MagStatus::ok) {
        const MagInfo& refused = load.file == 0 ? first_info : *second_info;
        texts.push_back(refused.refusal.value_or(mag_status_text(load.fault)));
    }
    put_palette(first_info.read.fault == MagStatus::ok ? mag_file_palette(first_file, first_info.read.header)
                                                       : grey_ramp());
    return finish();
}

// A single MAG file as zr7 mag shows it: the viewing reader's picture (every screen mode, any
// size) on a screen of at least 640 x 400, grown to hold it; with `partial`, a damaged file's
// lines read before the damage. Record: the fault (MagImageFault), the byte it names, the line
// being read, the lines read whole; the mode byte, colours (8, 16, 256), digital, 200 lines; the
// picture's left, top, width, height; the screen's width and height; the palette's colour count
// and its levels (red, green, blue each). Text 0: the fault in words (empty when none). Pixels:
// the screen, all 0 when nothing is shown.
EMSCRIPTEN_KEEPALIVE uint32_t* pw_view_mag(const uint8_t* data, uint32_t size, int partial) {
    begin();
    const MagImageRead read = read_mag_image({data, size}, {.partial = partial != 0});
    const MagImageFacts& f = read.picture.facts;
    const bool shown = !read.picture.pixels.empty();
    const uint32_t width = shown ? std::max<uint32_t>(SCREEN_WIDTH, f.left + f.width) : SCREEN_WIDTH;
    const uint32_t height = shown ? std::max<uint32_t>(SCREEN_LINES, f.top + f.height) : SCREEN_LINES;
    pixels.assign(size_t{width} * height, 0);
    if (shown)
        for (uint32_t y = 0; y < f.height; ++y)
            std::copy_n(read.picture.pixels.begin() + size_t{y} * f.width, f.width,
                        pixels.begin() + (size_t{f.top} + y) * width + f.left);
    record = {static_cast<uint32_t>(read.fault), static_cast<uint32_t>(read.fault_at), read.fault_line,
              read.picture.whole_lines, f.mode, f.colours, f.digital ? 1u : 0u, f.lines_200 ? 1u : 0u,
              f.left, f.top, f.width, f.height, width, height, static_cast<uint32_t>(read.picture.palette.size())};
    for (const MagRgb& c : read.picture.palette) record.insert(record.end(), c.begin(), c.end());
    texts = {read.fault == MagImageFault::none ? "" : mag_image_fault_text(read)};
    return finish();
}

// The colours a palette entry's 48 bytes show as, as pw_render shows them. Record: 48 levels.
EMSCRIPTEN_KEEPALIVE uint32_t* pw_palette_colours(const uint8_t* levels) {
    begin();
    put_palette(palette_from_entry({levels, PALETTE_BYTES}));
    return finish();
}

// The names planox forms from the MAG argument `argument`. Record: 1 when it is a pair. Texts:
// the first name, the second (empty when no pair).
EMSCRIPTEN_KEEPALIVE uint32_t* pw_mag_names(const char* argument) {
    begin();
    FormedNames names = form_file_names(argument, MAG_EXTENSION);
    const bool pair = !names.second.empty();
    record.push_back(pair ? 1u : 0u);
    texts = {names.first, names.second};
    return finish();
}

EMSCRIPTEN_KEEPALIVE const char* pw_text(uint32_t index) { return index < texts.size() ? texts[index].c_str() : ""; }

EMSCRIPTEN_KEEPALIVE const uint8_t* pw_pixels() { return pixels.data(); }

}  // extern "C"
