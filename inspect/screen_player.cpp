#include "inspect/screen_player.h"

#include <algorithm>
#include <cstring>

#include "inspect/entry_replay.h"
#include "inspect/entry_types.h"
#include "inspect/walk_fault.h"

namespace planox {

namespace {

// Copied: the entry's bytes are the walk's until its next step.
void keep_palette(std::optional<PaletteEntry>& kept, size_t index, const ContainerEntry& entry) {
    if (!kept) kept.emplace();
    kept->index = index;
    // A walk gives every palette entry its 48 bytes; a copy of fixed size is a few moves.
    if (entry.data.size() >= PALETTE_BYTES) std::memcpy(kept->levels.data(), entry.data.data(), PALETTE_BYTES);
}

WorkingImage view(std::vector<uint8_t>& screen) { return WorkingImage(screen.data(), IMAGE_BYTES); }

}  // namespace

ScreenPlayer::ScreenPlayer(std::unique_ptr<EntrySource> entries) : entries_(std::move(entries)), screen_(IMAGE_BYTES, 0) {
    if (header_refused(entries_->status())) fault_ = ReplayFault{0, 0, entries_->status(), entries_->fault_text()};
}

bool ScreenPlayer::next() {
    if (fault_ || at_end_) return false;
    if (!entries_->next(entry_)) {
        at_end_ = true;
        if (entries_->status() != WalkStatus::ok)
            fault_ = ReplayFault{index_ + 1, entries_->offset(), entries_->status(), entries_->fault_text(),
                                 entries_->unfinished_append()};
        return false;
    }
    ++index_;
    if (!is_image_entry(entry_.type)) {
        keep_palette(in_force_, index_, entry_);
        return true;
    }
    if (auto problem = replay_image_entry(entry_, view(screen_))) {
        fault_ = ReplayFault{index_, entry_.offset, WalkStatus::ok, *problem};
        drawn_over_ = true;
        return false;
    }
    ++images_;
    return true;
}

bool ScreenPlayer::seek(size_t index) {
    if (index < index_ || (fault_ && !header_refused(fault_->walk))) restart();
    while (index_ < index && next()) {
    }
    return index_ == index && !fault_;
}

void ScreenPlayer::restart() {
    entries_ = entries_->restarted(true);
    index_ = 0;
    images_ = 0;
    entry_ = {};
    in_force_.reset();
    fault_.reset();
    at_end_ = false;
    drawn_over_ = false;
    std::fill(screen_.begin(), screen_.end(), uint8_t{0});
}

ConstWorkingImage ScreenPlayer::screen() const {
    if (drawn_over_) redraw_before_fault();
    return ConstWorkingImage(screen_.data(), IMAGE_BYTES);
}

void ScreenPlayer::redraw_before_fault() const {
    std::fill(screen_.begin(), screen_.end(), uint8_t{0});
    const std::unique_ptr<EntrySource> again = entries_->restarted(true);
    ContainerEntry e;
    for (size_t i = 1; i < index_ && again->next(e); ++i) {
        if (is_image_entry(e.type)) replay_image_entry(e, view(screen_));
    }
    drawn_over_ = false;
}

const std::optional<PaletteEntry>& ScreenPlayer::first_palette() {
    if (first_known_) return first_;
    const std::unique_ptr<EntrySource> ahead = entries_->restarted(false);
    ContainerEntry e;
    for (size_t i = 1; ahead->next(e); ++i) {
        if (e.type == ENTRY_PALETTE) {
            keep_palette(first_, i, e);
            break;
        }
    }
    first_known_ = true;
    return first_;
}

ScreenColours ScreenPlayer::colours(const std::vector<Rgb>& fallback) {
    return screen_colours(in_force_, in_force_ ? std::nullopt : first_palette(), fallback);
}

}  // namespace planox
