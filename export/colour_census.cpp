#include "export/colour_census.h"

#include <algorithm>
#include <array>

namespace planox::exports {

namespace {

constexpr size_t MAX_INDICES = 256;
constexpr size_t MOST_COLOURS_COUNTED = 257;  // one past a palette's: enough to say it is too many
constexpr uint32_t NO_COLOUR = 1u << 24;          // past every colour: an index the palette lacks

std::array<uint32_t, MAX_INDICES> packed(const std::vector<Rgb>& palette) {
    std::array<uint32_t, MAX_INDICES> colours;
    colours.fill(NO_COLOUR);
    for (size_t k = 0; k < palette.size() && k < MAX_INDICES; ++k)
        colours[k] = uint32_t(palette[k][0]) << 16 | uint32_t(palette[k][1]) << 8 | palette[k][2];
    return colours;
}

}  // namespace

ColourCensus::ColourCensus(uint32_t lines) : lines_(lines) {}

void ColourCensus::add(const IndexedImage& screen, const std::optional<PixelRect>& changed, bool recoloured) {
    const uint32_t lines = std::min(lines_, screen.height);
    PixelRect area{0, 0, screen.width, lines};
    // A palette that gives every index the colour it had changes nothing outside the box: a run
    // of palette entries costs a look at the colours, not at every pixel.
    if (recoloured && changed && !before_.pixels.empty() && screen.palette == before_.palette) recoloured = false;
    if (changed && !recoloured && !before_.pixels.empty()) {
        area = *changed;
        area.height = std::min(area.y + area.height, lines) - std::min(area.y, lines);
    }
    // The pixels that look other than before, counted by index, then by colour: two indices of
    // one colour count once a frame.
    std::array<uint64_t, MAX_INDICES> changed_to{};
    const bool first = before_.pixels.empty();
    if (first) {
        for (uint32_t y = area.y; y < area.y + area.height; ++y)
            for (uint32_t x = area.x; x < area.x + area.width; ++x) ++changed_to[screen.pixels[size_t(y) * screen.width + x]];
    } else {
        // Colours as one number each, so that a pixel costs two look-ups and a compare.
        const std::array<uint32_t, MAX_INDICES> was = packed(before_.palette), is = packed(screen.palette);
        for (uint32_t y = area.y; y < area.y + area.height; ++y) {
            const uint8_t* now = &screen.pixels[size_t(y) * screen.width];
            const uint8_t* then = &before_.pixels[size_t(y) * screen.width];
            for (uint32_t x = area.x; x < area.x + area.width; ++x) changed_to[now[x]] += was[then[x]] != is[now[x]];
        }
    }
    std::map<Rgb, uint64_t> by_colour;
    for (size_t k = 0; k < MAX_INDICES && k < screen.palette.size(); ++k)
        if (changed_to[k]) by_colour[screen.palette[k]] += changed_to[k];
    // New colours take their places in palette order.
    for (size_t k = 0; k < MAX_INDICES && k < screen.palette.size(); ++k) {
        auto found = by_colour.find(screen.palette[k]);
        if (found == by_colour.end()) continue;
        auto counted = counts_.find(found->first);
        if (counted == counts_.end()) {
            if (counts_.size() >= MOST_COLOURS_COUNTED) continue;
            counted = counts_.emplace(found->first, Count{0, 0, counts_.size()}).first;
        }
        ++counted->second.frames;
        counted->second.pixels += found->second;
        by_colour.erase(found);
    }
    if (first) {
        before_ = screen;
        return;
    }
    before_.palette = screen.palette;
    for (uint32_t y = area.y; y < area.y + area.height; ++y) {
        const size_t row = size_t(y) * screen.width;
        std::copy_n(&screen.pixels[row + area.x], area.width, &before_.pixels[row + area.x]);
    }
}

std::vector<Rgb> ColourCensus::colours() const {
    std::vector<std::pair<Rgb, Count>> ranked(counts_.begin(), counts_.end());
    std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
        if (a.second.frames != b.second.frames) return a.second.frames > b.second.frames;
        if (a.second.pixels != b.second.pixels) return a.second.pixels > b.second.pixels;
        return a.second.first_seen < b.second.first_seen;
    });
    std::vector<Rgb> colours;
    for (const auto& [colour, count] : ranked) colours.push_back(colour);
    return colours;
}

}  // namespace planox::exports
