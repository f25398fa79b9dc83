#include "tools/container_screen.h"

#include <set>

#include "inspect/screen_colours.h"
#include "inspect/screen_picture.h"
#include "inspect/walk_fault.h"
#include "tools/container_input.h"
#include "tools/tool_status.h"

namespace planox::tools {

ContainerReplay::ContainerReplay(const ContainerSource& source) : player_(source.entries(true)) {
    // A first walk over the fixed parts: screens before the first palette entry are shown in it.
    const auto counting = source.entries(false);
    ContainerEntry e;
    std::set<Rgb> colours;
    bool any_palette = false;
    while (counting->next(e)) {
        ++whole_entries_;
        if (e.type != ENTRY_PALETTE) continue;
        any_palette = true;
        for (const Rgb& colour : palette_from_entry(e.data))
            if (colours.size() < MOST_COLOURS_KEPT) colours.insert(colour);
    }
    walk_status_ = counting->status();
    fault_offset_ = counting->offset();
    if (walk_status_ != WalkStatus::ok) walk_fault_text_ = counting->fault_text();
    if (!any_palette)
        for (const Rgb& colour : grey_ramp()) colours.insert(colour);
    colours_.assign(colours.begin(), colours.end());
}

std::string ContainerReplay::walk_fault() const {
    if (walk_status_ == WalkStatus::unreadable) return "cannot read at offset " + std::to_string(fault_offset_);
    return "entry " + std::to_string(whole_entries_ + 1) + " at offset " + std::to_string(fault_offset_) + ": " +
           walk_fault_text_;
}

// The walk's own fault was found by the first walk; the replay stops before it.
bool ContainerReplay::next() { return player_.index() < whole_entries_ && player_.next(); }

std::optional<std::string> ContainerReplay::fault() const {
    const auto& fault = player_.fault();
    if (!fault || fault->walk != WalkStatus::ok) return std::nullopt;
    return fault_line(*fault);
}

IndexedImage ContainerReplay::picture() {
    IndexedImage picture = screen_picture(player_.screen());
    picture.palette = player_.colours().palette;
    return picture;
}

ContainerScreen last_container_screen(const std::string& path) {
    ContainerScreen out;
    auto fail = [&](int status, std::string error) {
        out.status = status;
        out.error = std::move(error);
        return out;
    };
    ContainerSource source;
    // open_container_source has said why it failed.
    if (int status = open_container_source(path, source); status != STATUS_OK) return fail(status, "");
    if (source.status != WalkStatus::ok)
        return fail(STATUS_REFUSED, path + ": " + walk_fault_text(source.status, {}, 0, source.size));
    ContainerReplay replay(source);
    if (replay.walk_status() != WalkStatus::ok)
        return fail(replay.walk_status() == WalkStatus::unreadable ? STATUS_FILE : STATUS_REFUSED,
                    path + ": " + replay.walk_fault());
    while (replay.next()) {
    }
    if (replay.fault()) return fail(STATUS_REFUSED, path + ": " + *replay.fault());
    out.picture = replay.picture();
    return out;
}

}  // namespace planox::tools
