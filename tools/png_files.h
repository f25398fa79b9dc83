// PNG pictures written to named files: the file side of export/png_io.
#pragma once

#include <cstdint>
#include <string>

#include "export/png_io.h"

namespace planox::tools {

// Writes `image` as exports::PngWriter::png16 makes it. False with `error` set when it cannot be made
// or written.
bool write_png16(const std::string& path, const IndexedImage& image, std::string& error, uint32_t scale_x = 1,
                 uint32_t scale_y = 1);

// Writes `image` as an 8-bit RGB PNG.
bool write_png_rgb(const std::string& path, const exports::RgbImage& image, std::string& error);

}  // namespace planox::tools
