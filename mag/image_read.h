// What a viewing read gives, for every kind of picture file PLANOX shows (MAG in mag_image.h, the
// older MAKI pictures in mki_image.h): an indexed picture with its palette and header facts, or a
// fault that names the byte.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace planox {

enum class MagImageFault : uint8_t {
    none,
    no_signature,     // the file does not begin with "MAKI02  "
    no_header,        // no zero byte (the header start) within the first 32,767 bytes
    header_cut,       // the file ends inside the header's fields
    too_large,        // more pixels than the caller allows
    section_outside,  // a section's offset lies past the end of the file
    flag_a_cut,       // the flag A bits run out before the picture is whole
    flag_b_cut,       // the flag B bytes run out
    pixels_cut,       // the pixel data runs out
    off_screen,       // an older MAKI picture's corners do not lie on the 640 x 400 screen
};

// The kind of file, told apart by the signature: MAG ("MAKI02  ") or the older MAKI ("MAKI01A "
// or "MAKI01B ", read by mki_image.h).
enum class MagImageKind : uint8_t { mag, maki01a, maki01b };

// The fault in English words, without the byte; mag_image_fault_text adds it.
const char* mag_image_fault_name(MagImageFault fault);

using MagRgb = std::array<uint8_t, 3>;  // red, green, blue, 8 bits each

// What the header says about the picture.
struct MagImageFacts {
    MagImageKind kind = MagImageKind::mag;
    size_t header_at = 0;
    uint8_t mode = 0;          // the screen mode byte as stored (MAKI: the MAG bits its flags mean)
    uint32_t colours = 16;     // 16 or 256 (bit 7); 8 when bit 1 or bit 2 is set without bit 7
    bool digital = false;      // bit 2: fixed colours, the pixel's own bits green, red, blue
    bool lines_200 = false;    // bit 0: a pixel is twice as tall as wide
    uint32_t left = 0, top = 0;  // where the picture's first pixel lies on the screen
    uint32_t width = 0, height = 0;
};

struct MagImage {
    MagImageFacts facts;
    std::vector<uint8_t> pixels;  // width * height palette indices, row by row
    std::vector<MagRgb> palette;  // 16 or 256 colours, 8-bit levels
    uint32_t whole_lines = 0;     // lines decoded in full (all of them when there is no fault)
};

struct MagImageRead {
    MagImageFault fault = MagImageFault::none;
    size_t fault_at = 0;  // the byte of the file the fault is about (see mag_image_fault_text)
    uint32_t fault_line = 0;  // the picture line being read when the data ran out
    MagImage picture;   // whole, or with `partial` the pixels decoded before the fault
};

struct MagImageOptions {
    // The largest picture read, in pixels; larger ones are refused before anything is allocated.
    uint64_t max_pixels = uint64_t{1} << 26;  // 8,192 x 8,192
    // Keep the pixels decoded before damage (the rest colour 0) instead of dropping them.
    bool partial = false;
};

// A read under way, as both readers hold it: the result they fill, and the fault that stops it.
struct PictureReading {
    MagImageRead read;
    MagImageFacts& facts = read.picture.facts;

    // Sets the fault: `at` is the byte it is about, `line` the line being decoded (0 for a fault
    // of the header). A `partial` read goes on to keep what it decoded before it.
    void fault(MagImageFault fault, size_t at, uint32_t line = 0) {
        read.fault = fault;
        read.fault_at = at;
        read.fault_line = line;
    }
    // Stops at the fault: what the reader returns.
    MagImageRead refuse(MagImageFault fault, size_t at, uint32_t line = 0) {
        this->fault(fault, at, line);
        return done();
    }
    // The read as it stands, handed back; the reading is over.
    MagImageRead done() { return std::move(read); }
};

// A number with its thousands grouped, as the fault texts name bytes and sizes: 1,234,567.
std::string with_commas(uint64_t n);

}  // namespace planox
