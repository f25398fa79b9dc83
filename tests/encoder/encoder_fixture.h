// Small builders for encoder tests: a screen, its change mask, byte strings written by hand.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "common/working_image.h"
#include "encoder/change_mask.h"
#include "encoder/image_encoder.h"
#include "encoder/stream_codes.h"

namespace planox::test {

using Cell = std::array<uint8_t, CELL_BYTES>;

// Bytes written out by hand: Bytes{}.add({0xF3}).add(cell).repeat({0x2F, 0xFC}, 6)
struct Bytes {
    std::vector<uint8_t> v;
    Bytes& add(std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes) v.push_back(b);
        return *this;
    }
    Bytes& add(const Cell& cell) {
        v.insert(v.end(), cell.begin(), cell.end());
        return *this;
    }
    // The argument must not be v itself, because insert may not take its range from the vector it
    // grows.
    Bytes& add(const std::vector<uint8_t>& bytes) {
        v.insert(v.end(), bytes.begin(), bytes.end());
        return *this;
    }
    Bytes& repeat(std::initializer_list<uint8_t> bytes, int times) {
        for (int i = 0; i < times; ++i) add(bytes);
        return *this;
    }
};

// Owns the buffers that the views point into, so a view must not outlive its scene. A new scene
// has an all-zero image and every cell at CELL_KEEP; a test selects cells before it encodes.
struct Scene {
    std::vector<uint8_t> image = std::vector<uint8_t>(IMAGE_BYTES);
    std::vector<uint8_t> mask = std::vector<uint8_t>(MASK_BYTES, CELL_KEEP);
    std::vector<uint8_t> output = std::vector<uint8_t>(ENCODER_OUTPUT_BYTES);

    // Views are built at each call, so they stay right after a test assigns a whole new image or
    // mask vector.
    WorkingImage screen() { return WorkingImage(image.data(), IMAGE_BYTES); }
    ConstWorkingImage view() const { return ConstWorkingImage(image.data(), IMAGE_BYTES); }
    ChangeMask change_mask() { return ChangeMask(mask.data(), MASK_BYTES); }

    void set(int x, int y, const Cell& cell) {
        for (size_t k = 0; k < CELL_BYTES; ++k) image[cell_offset(x, y) + k] = cell[k];
    }
    Cell get(int x, int y) const {
        Cell c;
        for (size_t k = 0; k < CELL_BYTES; ++k) c[k] = image[cell_offset(x, y) + k];
        return c;
    }
    // Returns a reference, so tests can write a single cell's mark through it.
    uint8_t& mask_at(int x, int y) { return mask[cell_number(x, y)]; }
    void fill_mask(uint8_t value) { mask.assign(MASK_BYTES, value); }
    void fill(const Cell& cell) {
        for (int x = 0; x < SCREEN_COLUMNS; ++x)
            for (int y = 0; y < SCREEN_LINES; ++y) set(x, y, cell);
    }

    // The stream, or an empty vector when the encoder reports the size limit.
    std::vector<uint8_t> encode(int x1, int y1, int x2, int y2, bool fast) {
        // The encoder gets the scene's own mask, not a copy. A test that needs the original
        // selection afterwards copies the mask first.
        const uint16_t n = encode_image(output, view(), change_mask(), x1, y1, x2, y2, fast);
        // A return of 0 makes the range empty, and so the vector.
        return std::vector<uint8_t>(output.begin(), output.begin() + n);
    }
};

}  // namespace planox::test
