#include "tools/container_screen.h"

#include <algorithm>
#include <set>

#include "common/whole_file.h"
#include "inspect/entry_types.h"
#include "mag/palette_source.h"

#include "inspect/screen_colours.h"
#include "inspect/screen_picture.h"
#include "inspect/container_fault.h"
#include "tools/tool_status.h"

namespace planox::tools {

using exports::PixelRect;

namespace {

constexpr uint32_t CELL_PIXELS = 8;  // a box column

}  // namespace

// The index's one walk has counted the entries and gathered their colours: the replay reads the
// entries back through it.
AnimationScreens::AnimationScreens(const EntryIndex& index) : index_(index), colours_(index.colours()), player_(index) {}

std::optional<std::string> AnimationScreens::choose_colours(std::optional<size_t> palette_entry,
                                                            std::optional<std::vector<Rgb>> given) {
    const bool chosen = palette_entry || given;
    if (auto wrong = player_.choose_colours(palette_entry, std::move(given))) return wrong;
    if (!chosen) return std::nullopt;
    fixed_colours_ = true;
    const std::vector<Rgb> palette = player_.colours().palette;
    const std::set<Rgb> colours(palette.begin(), palette.end());
    colours_.assign(colours.begin(), colours.end());
    return std::nullopt;
}

std::string AnimationScreens::walk_fault() const { return index_.stop() ? stop_line(*index_.stop()) : ""; }

// The walk's own fault was found by the index; the replay stops before it.
bool AnimationScreens::next() {
    if (player_.index() >= whole_entries() || !player_.next()) return false;
    if (is_image_entry(player_.type())) {
        WalkStatus status = WalkStatus::ok;
        const auto e = index_.entry(player_.index(), false, status);  // its box, from the fixed part
        if (!e) return false;
        const PixelRect drawn{uint32_t(e->x1) * CELL_PIXELS, e->y1, uint32_t(e->x2 - e->x1 + 1) * CELL_PIXELS,
                              uint32_t(e->y2 - e->y1 + 1)};
        pending_.box = bounding_rect(pending_.box, drawn);
    } else if (!fixed_colours_) {
        pending_.recoloured = true;
    }
    return true;
}

std::optional<std::string> AnimationScreens::fault() const {
    const auto& fault = player_.fault();
    if (!fault || fault->walk != WalkStatus::ok) return std::nullopt;
    return fault_line(*fault);
}

const IndexedImage& AnimationScreens::current_picture(ScreenChange& change) {
    if (current_.pixels.empty()) {
        current_ = player_.picture();
        change = {{0, 0, current_.width, current_.height}, true};
    } else {
        const PixelRect& box = pending_.box;
        if (!box.empty())
            draw_screen_box(player_.screen(), int(box.x / CELL_PIXELS), int(box.y),
                            int((box.x + box.width) / CELL_PIXELS) - 1, int(box.y + box.height - 1), current_);
        if (pending_.recoloured) current_.palette = player_.colours().palette;
        change = pending_;
    }
    pending_ = {};
    return current_;
}

std::optional<std::vector<Rgb>> mag_file_colours(const InputName& name, int& status, std::string& error) {
    const std::string& path = name.shown;
    auto file = read_file_bytes(name.open, error);
    if (!file) {
        status = STATUS_FILE;
        error = path + ": cannot read: " + error;
        return std::nullopt;
    }
    const PaletteSource source = mag_palette(*file);
    if (source.status != PaletteSourceStatus::ok) {
        status = STATUS_REFUSED;
        error = path + ": " + palette_source_status_text(source.status);
        return std::nullopt;
    }
    return palette_from_entry(source.palette);
}

}  // namespace planox::tools
