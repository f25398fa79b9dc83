#include "tools/container_screen.h"

#include "tools/screen_picture.h"
#include "tools/tool_status.h"

namespace planox::tools {

ContainerReplay::ContainerReplay(const ContainerSource& source)
    : source_(source), cursor_(source.entries(true)), screen_(IMAGE_BYTES, 0) {
    // A first walk over the fixed parts: screens before the first palette entry are shown in it.
    EntryCursor counting = source.entries(false);
    ContainerEntry e;
    while (counting.next(e)) {
        ++whole_entries_;
        if (e.type == ENTRY_PALETTE) palettes_.push_back(palette_from_entry(e.data));
    }
    walk_status_ = counting.status();
    fault_offset_ = counting.offset();
    if (walk_status_ != WalkStatus::ok) walk_fault_text_ = cursor_fault_text(counting, source.size);
    palette_ = palettes_.empty() ? grey_ramp() : palettes_.front();
    if (palettes_.empty()) palettes_.push_back(palette_);
}

std::string ContainerReplay::walk_fault() const {
    if (walk_status_ == WalkStatus::unreadable) return "cannot read at offset " + std::to_string(fault_offset_);
    return "entry " + std::to_string(whole_entries_ + 1) + " at offset " + std::to_string(fault_offset_) + ": " +
           walk_fault_text_;
}

bool ContainerReplay::next() {
    if (fault_ || index_ == whole_entries_) return false;
    ContainerEntry e;
    if (!cursor_.next(e)) return false;
    ++index_;
    if (e.type == ENTRY_PALETTE) {
        palette_ = palette_from_entry(e.data);
    } else if (auto problem = replay_image_entry(e, WorkingImage(screen_.data(), IMAGE_BYTES))) {
        fault_ = "entry " + std::to_string(index_) + " at offset " + std::to_string(e.offset) + ": " + *problem;
        return false;
    }
    return true;
}

IndexedImage ContainerReplay::picture() const {
    IndexedImage picture = screen_picture(ConstWorkingImage(screen_.data(), IMAGE_BYTES));
    picture.palette = palette_;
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
