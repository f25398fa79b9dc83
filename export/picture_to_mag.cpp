#include "export/picture_to_mag.h"

#include <algorithm>

#include "common/working_image.h"
#include "inspect/screen_picture.h"
#include "mag/mag_format.h"

namespace planox::exports {

namespace {

constexpr uint32_t MAX_COORDINATE = 65535;
constexpr uint8_t OPAQUE = 255;  // the alpha of a MAG picture's every pixel

PictureToMag refused(PictureToMagStatus status, std::string error) {
    PictureToMag out;
    out.status = status;
    out.error = std::move(error);
    return out;
}

std::string position(const PictureToMagOptions& o) { return std::to_string(o.at_x) + "," + std::to_string(o.at_y); }

// With crop: `width` and `height` cut to the part of the picture that lies on the screen at its
// position; false when no part does.
bool crop_to_screen(const PictureToMagOptions& o, uint32_t& width, uint32_t& height) {
    if (o.at_x >= SCREEN_WIDTH || o.at_y >= SCREEN_LINES) return false;
    width = std::min<uint32_t>(width, SCREEN_WIDTH - o.at_x);
    height = std::min<uint32_t>(height, SCREEN_LINES - o.at_y);
    return true;
}

PictureToMag off_screen(const PictureToMagOptions& o) {
    return refused(PictureToMagStatus::off_screen, "placed at " + position(o) + " no part of the picture is on the screen");
}

// The picture placed at its position: the header holds its corners, and planox takes at most
// 320 whole cells a line. A refused placement keeps what the reduction found, for its report.
PictureToMag placed(PictureToMag made, const PictureToMagOptions& o) {
    MagPicture& picture = made.picture;
    const uint32_t x_end = o.at_x + picture.width - 1, y_end = o.at_y + picture.height - 1;
    if (x_end > MAX_COORDINATE || y_end > MAX_COORDINATE) {
        made.status = PictureToMagStatus::past_65535;
        made.error = "placed at " + position(o) + " the picture passes coordinate 65535";
    } else if (uint32_t cells = cells_per_line(o.at_x, static_cast<uint16_t>(x_end)); cells > MAG_MAX_CELLS_PER_LINE) {
        made.status = PictureToMagStatus::too_wide;
        made.error = "placed at x = " + std::to_string(o.at_x) + " the picture spans " +
                     std::to_string(cells * MAG_CELL_PIXELS) + " pixels in whole cells; planox takes at most 2,560";
    }
    picture.x = o.at_x;
    picture.y = o.at_y;
    return made;
}

}  // namespace

std::optional<std::string> uncut_size_refusal(uint32_t width, uint32_t height, bool index_for_index) {
    if (index_for_index && width > MAG_MAX_CELLS_PER_LINE * MAG_CELL_PIXELS)
        return "the picture is " + std::to_string(width) + " pixels wide; planox takes at most 2,560";
    if (!index_for_index && (width > SCREEN_WIDTH || height > SCREEN_LINES))
        return "the picture is " + std::to_string(width) + " x " + std::to_string(height) +
               "; a picture to reduce fits the 640 x 400 screen";
    return std::nullopt;
}

bool uses_indices_below(const IndexedImage& picture, int colours) {
    return std::all_of(picture.pixels.begin(), picture.pixels.end(), [&](uint8_t index) { return index < colours; });
}

PictureToMag indexed_to_mag(IndexedImage png, const PictureToMagOptions& o) {
    if (o.crop) {
        uint32_t width = png.width, height = png.height;
        if (!crop_to_screen(o, width, height)) return off_screen(o);
        png = crop_picture(png, 0, 0, width, height);
    }
    PictureToMag made;
    MagPicture& picture = made.picture;
    picture.width = static_cast<uint16_t>(png.width);
    picture.height = static_cast<uint16_t>(png.height);
    picture.pixels = std::move(png.pixels);
    for (size_t k = 0; k < png.palette.size() && k < MAG_COLOURS; ++k)
        for (size_t c = 0; c < 3; ++c) picture.palette[3 * k + c] = static_cast<uint8_t>(png.palette[k][c] >> MAG_LEVEL_SHIFT);
    return placed(std::move(made), o);
}

PictureToMag rgba_to_mag(RgbaImage rgba, const PictureToMagOptions& o) {
    if (o.crop) {
        uint32_t width = rgba.width, height = rgba.height;
        if (!crop_to_screen(o, width, height)) return off_screen(o);
        rgba.pixels = crop_pixels(rgba.pixels, rgba.width, RGBA_PIXEL_BYTES, 0, 0, width, height);
        rgba.width = width;
        rgba.height = height;
    }
    std::optional<QuantizedPicture> reduced = quantize_picture(rgba, {o.colours, o.dither});
    if (!reduced) return refused(PictureToMagStatus::out_of_memory, "out of memory while reducing the colours");
    PictureToMag made;
    made.picture.width = static_cast<uint16_t>(rgba.width);
    made.picture.height = static_cast<uint16_t>(rgba.height);
    made.picture.pixels = std::move(reduced->indices);
    made.picture.palette = reduced->levels;
    made.colours = reduced->colours;
    made.mean_squared_error = reduced->mean_squared_error;
    return placed(std::move(made), o);
}

PictureToMag mag_image_to_mag(MagImage image, const PictureToMagOptions& o) {
    const MagImageFacts& f = image.facts;
    IndexedImage picture{f.width, f.height, std::move(image.pixels), {}};
    picture.palette.assign(image.palette.begin(), image.palette.end());
    PictureToMag made;
    const bool index_for_index = picture.palette.size() <= MAG_COLOURS && uses_indices_below(picture, o.colours);
    if (!o.crop)
        if (std::optional<std::string> refusal = uncut_size_refusal(picture.width, picture.height, index_for_index))
            return refused(PictureToMagStatus::too_large, *refusal);
    if (index_for_index) {
        made = indexed_to_mag(std::move(picture), o);
    } else {
        RgbaImage rgba{picture.width, picture.height, {}};
        rgba.pixels.reserve(picture.pixels.size() * RGBA_PIXEL_BYTES);
        for (uint8_t index : picture.pixels) {
            const Rgb& c = picture.palette[index];
            rgba.pixels.insert(rgba.pixels.end(), {c[0], c[1], c[2], OPAQUE});
        }
        made = rgba_to_mag(std::move(rgba), o);
    }
    if (f.lines_200) made.picture.mode = MAG_MODE_200_LINES;
    return made;
}

}  // namespace planox::exports
