// A picture made into a 16-colour MAG picture that planox converts: an indexed picture whose
// pixels use the first colours index for index, any other picture reduced to the machine's
// colours; cut to the screen when asked, and placed at a position the MAG header can hold.
// Pictures in, a MagPicture or the reason out; the caller names the file in its messages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "export/png_io.h"
#include "export/quantize.h"
#include "inspect/indexed_picture.h"
#include "mag/image_read.h"
#include "mag/mag_writer.h"

namespace planox::exports {

// With crop, a larger picture is taken whole and then cut; this bounds the memory that takes.
inline constexpr uint32_t MAX_CROP_SOURCE = 8192;

struct PictureToMagOptions {
    uint16_t at_x = 0, at_y = 0;  // where the picture's top left pixel goes on the screen
    int colours = MAX_COLOURS;    // MIN_COLOURS to MAX_COLOURS
    bool dither = false;
    bool crop = false;  // keep the part that lies on the screen at its position
};

enum class PictureToMagStatus {
    ok,
    off_screen,     // with crop: placed where no part of it is on the screen
    out_of_memory,  // libimagequant failed
    past_65535,     // placed so that its far corner passes the largest coordinate
    too_wide,       // placed so that it spans more whole cells than planox takes
    too_large,      // uncut, larger than can be taken (the caller may say how to cut it)
};

struct PictureToMag {
    PictureToMagStatus status = PictureToMagStatus::ok;
    std::string error;  // the reason in words, without the file's name
    MagPicture picture;
    // For a reduced picture: the colours used and the error against the original (0: exact);
    // kept when the placement is refused.
    std::optional<int> colours;
    double mean_squared_error = 0;
};

// Why an uncut picture of this size cannot be taken, without the hint of how to cut it: wider than
// planox takes when taken index for index, larger than the screen when reduced. Nothing when it
// can be.
std::optional<std::string> uncut_size_refusal(uint32_t width, uint32_t height, bool index_for_index);

// Whether every pixel of an indexed picture uses an index below `colours`: such a picture is
// taken index for index (each palette level keeps its top 4 bits).
bool uses_indices_below(const IndexedImage& picture, int colours);

// An indexed picture whose pixels all use indices below options.colours, index for index.
PictureToMag indexed_to_mag(IndexedImage picture, const PictureToMagOptions& options);

// Any picture reduced to at most options.colours colours of 4-bit levels. Pixels less than half
// opaque become colour 0.
PictureToMag rgba_to_mag(RgbaImage picture, const PictureToMagOptions& options);

// A MAG (or older MAKI) file's picture as the viewing reader gives it, taken as a PNG of it
// would be: one of at most 16 colours whose pixels use indices below options.colours index for
// index, any other reduced; a 200-line picture stays one. Uncut, a picture wider than planox
// takes (index for index) or larger than the screen (to reduce) is refused as too_large.
PictureToMag mag_image_to_mag(MagImage image, const PictureToMagOptions& options);

}  // namespace planox::exports
