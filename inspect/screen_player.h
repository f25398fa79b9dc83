// A container replayed entry by entry onto one 640 x 400 screen, as a player of the container
// shows it, keeping its state between steps: going from entry k to k + 1 replays one entry, so
// stepping through a whole container costs one replay of each entry.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "common/working_image.h"
#include "container/entry_walk.h"
#include "inspect/entry_source.h"
#include "inspect/replay_fault.h"
#include "inspect/screen_colours.h"

namespace planox {

class ScreenPlayer {
public:
    // Before the first entry: the screen at colour 0, nothing in force.
    explicit ScreenPlayer(std::unique_ptr<EntrySource> entries);

    // Replays the next entry: an image entry draws onto the screen, a palette entry comes into
    // force. False at the end of the entries or at a fault; a fault stops the player for good.
    bool next();

    // Replays forward to just after entry `index` (0: the empty screen), starting over first
    // when that entry lies behind. False when a fault or the end of the entries comes first.
    bool seek(size_t index);

    // The number of the entry replayed last (from 1; 0 before the first). After a damaged image
    // entry, that entry's number.
    size_t index() const { return index_; }
    // The entry replayed last; its spans are valid until the next step.
    const ContainerEntry& entry() const { return entry_; }
    // How many image entries have been drawn.
    size_t images() const { return images_; }

    // The screen after the current entry; after a damaged image entry, the screen before it (a
    // damaged stream may have drawn part of itself).
    ConstWorkingImage screen() const;

    // The last palette entry up to the current entry.
    const std::optional<PaletteEntry>& palette_in_force() const { return in_force_; }
    // The container's first palette entry, wherever it stands (looked for once, ahead).
    const std::optional<PaletteEntry>& first_palette();
    // The current screen's colours by the one rule: in force, else the first, else `fallback`.
    ScreenColours colours(const std::vector<Rgb>& fallback = grey_ramp());

    // Why the player stopped early, if it did.
    const std::optional<ReplayFault>& fault() const { return fault_; }
    // Every entry has been replayed and the walk reached the end of the file.
    bool finished() const { return at_end_ && !fault_; }

private:
    void restart();
    void redraw_before_fault() const;

    std::unique_ptr<EntrySource> entries_;
    size_t index_ = 0;
    size_t images_ = 0;
    ContainerEntry entry_;
    std::optional<PaletteEntry> in_force_;
    std::optional<ReplayFault> fault_;
    bool at_end_ = false;
    bool first_known_ = false;
    std::optional<PaletteEntry> first_;
    // The screen is drawn again, once, when it is asked for after a damaged image entry.
    mutable std::vector<uint8_t> screen_;
    mutable bool drawn_over_ = false;
};

}  // namespace planox
