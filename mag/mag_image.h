// The MAG reader for viewing: every screen mode and any picture size the header allows, read into
// an indexed picture of the file's own size. The converter's decoder (mag_decoder.h) keeps its own
// stricter rules; this one refuses only what cannot be read, and says at which byte.
//
// A 16-colour line is made of cells of 8 pixels (a pixel a nibble, high nibble first); a 256-colour
// line of cells of 4 pixels (a pixel a byte). In both a cell is 4 bytes, two units of 2 bytes, and
// the flag and copy rules are those of the 16-colour file, counted in units.
#pragma once

#include <span>
#include <string>

#include "mag/image_read.h"

namespace planox {

// Reads `file` as a MAG picture, or as an older MAKI picture when it has that signature. Pure:
// bytes in, picture or reason out. Memory is bounded by the header's size (checked against
// max_pixels) before any pixel is decoded, and a picture is not even allocated when the file's
// flag A cannot hold a bit for every cell of every line (the file is damaged then; the read only
// finds where). The fault is always the first one met in decoding order, with or without
// `partial`.
MagImageRead read_mag_image(std::span<const uint8_t> file, const MagImageOptions& options = {});

// The fault of a read in words, naming the byte: "the pixel data runs out at byte 1,234, in line 5 of lines 0 to 56".
std::string mag_image_fault_text(const MagImageRead& read);

}  // namespace planox
