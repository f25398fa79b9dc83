// The screens of an animation, a container replayed entry by entry: the screen after each entry
// as zr7 render draws it, drawn again only where the entries drew, and the colours it may be
// shown in; and the colours of a MAG file the user gives for the screens.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "export/animation_frame.h"
#include "export/png_io.h"
#include "inspect/entry_index.h"
#include "inspect/screen_player.h"
#include "tools/tool_names.h"

namespace planox::tools {

// What changed on a replayed screen since it was last looked at.
struct ScreenChange {
    exports::PixelRect box;   // the pixels image entries drew over (empty: none)
    bool recoloured = false;  // a palette entry may have changed colours anywhere
};

class AnimationScreens {
public:
    // `index` must be of a container with a sound header and outlive the replay.
    explicit AnimationScreens(const EntryIndex& index);

    // Shows every screen in the colours the user chose, by the player's rule: palette entry
    // `palette_entry`, or `given` (a MAG file's). An error line when that entry is not a palette
    // entry of the container.
    std::optional<std::string> choose_colours(std::optional<size_t> palette_entry, std::optional<std::vector<Rgb>> given);

    // The number of whole entries, and why the walk stopped after them (ok at the end).
    size_t whole_entries() const { return index_.entries(); }
    WalkStatus walk_status() const { return index_.stop() ? index_.stop()->status : WalkStatus::ok; }
    // The walk's fault in words, naming the entry and its offset.
    std::string walk_fault() const;
    // The distinct colours the screens can be shown in (the grey ramp when there is no palette
    // entry), sorted; at most MOST_COLOURS_KEPT of them, enough to tell whether they fit one
    // 256-colour palette. Kept as a set, not a list of palettes, so that a container of millions
    // of palette entries is replayed in the same small memory as any other.
    const std::vector<Rgb>& colours() const { return colours_; }

    // Replays the next entry; false at the end or when it is damaged (then `fault` says why).
    bool next();
    size_t index() const { return player_.index(); }
    // The damaged image entry that stopped the replay, in zr7 check's words.
    std::optional<std::string> fault() const;
    // The screen after the current entry, kept up to date by drawing only what the entries since
    // the last call drew; `change` says where that was.
    const IndexedImage& current_picture(ScreenChange& change);

private:
    const EntryIndex& index_;
    std::vector<Rgb> colours_;
    bool fixed_colours_ = false;  // the user's choice: no palette entry changes them
    ScreenPlayer player_;
    IndexedImage current_;
    ScreenChange pending_;
};

// The colours of a MAG file, taken by the palette job's rule (what planox -R would append);
// empty with `status` and `error` set when it cannot be read or planox would refuse it.
std::optional<std::vector<Rgb>> mag_file_colours(const InputName& name, int& status, std::string& error);

}  // namespace planox::tools
