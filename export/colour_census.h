// The colours an animation's frames show, counted in a pass over its screens before they are
// encoded. A file with one colour table for all its frames can then leave out the colours no
// frame shows (and use one of those places for the pixels that show through), and give the
// colours that changing pixels take most often the lowest entries, which the codes of small
// frames reach with the fewest bits.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "export/animation_frame.h"

namespace planox::exports {

class ColourCensus {
public:
    // `lines`: the screen's lines that frames show (all 400, or 200 with --aspect).
    explicit ColourCensus(uint32_t lines);

    // The next screen, 640 x 400 in its colours, as it will be handed to the animation. Where
    // `changed` says it may differ from the screen before (nothing said, or `recoloured`:
    // anywhere); what it says does not change the count, only the pixels looked at.
    void add(const IndexedImage& screen, const std::optional<PixelRect>& changed = std::nullopt, bool recoloured = true);

    // Every colour shown: first those that the pixels of the most frames change to, then by how
    // many pixels change to them, then in the order they were first seen (a screen's new colours
    // in palette order). Past 256 distinct colours the list stops at 257, enough to say that no
    // one palette holds them.
    std::vector<Rgb> colours() const;

private:
    struct Count {
        uint64_t frames = 0, pixels = 0;
        size_t first_seen = 0;
    };
    uint32_t lines_;
    IndexedImage before_;  // the screen before; no pixels before the first
    std::map<Rgb, Count> counts_;
};

}  // namespace planox::exports
