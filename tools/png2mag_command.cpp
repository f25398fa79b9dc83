// zr7 png2mag: a 16-colour MAG file from an indexed PNG, so pictures can be made for planox.
#include <cstdio>
#include <tuple>

#include "common/file_name.h"
#include "common/name_case.h"
#include "common/whole_file.h"
#include "mag/mag_reader.h"
#include "mag/mag_writer.h"
#include "tools/commands.h"
#include "tools/png_io.h"
#include "tools/tool_names.h"
#include "tools/tool_status.h"

namespace planox::tools {

namespace {

constexpr char HELP[] =
    "usage: zr7 png2mag IN.png OUT.mag [--at X,Y]\n"
    "Writes a 16-colour MAG file from an indexed PNG whose pixels use palette indices 0 to 15:\n"
    "index k becomes colour k, and each palette level keeps its top 4 bits. --at X,Y sets the\n"
    "picture's start position on the screen (default 0,0). Images that are not indexed, or that use\n"
    "more than 16 colours, are refused; nothing is quantised. OUT gets \".mag\" when it has no\n"
    "extension, and is never the input file.\n";

constexpr uint32_t MAX_COORDINATE = 65535;
constexpr uint32_t MAX_WIDTH = MAG_MAX_CELLS_PER_LINE * MAG_CELL_PIXELS;

std::optional<std::pair<uint16_t, uint16_t>> parse_position(const std::string& text) {
    auto comma = text.find(',');
    if (comma == std::string::npos) return std::nullopt;
    auto x = parse_number(text.substr(0, comma), 0, MAX_COORDINATE);
    auto y = parse_number(text.substr(comma + 1), 0, MAX_COORDINATE);
    if (!x || !y) return std::nullopt;
    return std::pair{static_cast<uint16_t>(*x), static_cast<uint16_t>(*y)};
}

}  // namespace

int png2mag_command(const Arguments& args) {
    if (wants_help(args)) {
        std::fputs(HELP, stdout);
        return STATUS_OK;
    }
    std::vector<std::string> plain;
    uint16_t at_x = 0, at_y = 0;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--at" || a.rfind("--at=", 0) == 0) {
            std::string value = a == "--at" ? (i + 1 < args.size() ? args[++i] : "") : a.substr(5);
            auto at = parse_position(value);
            if (!at) return report(STATUS_USAGE, "png2mag: --at takes X,Y, each from 0 to 65535");
            std::tie(at_x, at_y) = *at;
        } else if (a.size() > 1 && a[0] == '-') {
            return report(STATUS_USAGE, "png2mag: unknown option \"" + a + "\"");
        } else {
            plain.push_back(a);
        }
    }
    if (plain.size() != 2) return report(STATUS_USAGE, "png2mag: usage: zr7 png2mag IN.png OUT.mag [--at X,Y]");
    const std::string& in = plain[0];
    const std::string out = with_default_extension(plain[1], MAG_EXTENSION);
    if (auto input = overwritten_input(out, {name_to_open(in)}))
        return report(STATUS_USAGE, "png2mag: " + out + " is the input " + *input + "; it is not written over");

    PngReadResult read = read_indexed_png(in, MAX_WIDTH, MAX_COORDINATE + 1);
    switch (read.status) {
    case PngRead::ok: break;
    case PngRead::cannot_open: return report(STATUS_FILE, in + ": cannot read: " + read.error);
    case PngRead::not_png: return report(STATUS_REFUSED, in + ": not a PNG file");
    case PngRead::not_indexed:
        return report(STATUS_REFUSED, in + ": " + read.error + "; give an indexed PNG of at most 16 colours");
    case PngRead::too_large: return report(STATUS_REFUSED, in + ": " + read.error);
    case PngRead::damaged: return report(STATUS_REFUSED, in + ": damaged PNG: " + read.error);
    }
    const IndexedImage& png = read.image;
    for (uint8_t index : png.pixels)
        if (index >= MAG_COLOURS)
            return report(STATUS_REFUSED, in + ": uses palette index " + std::to_string(index) +
                                              "; a MAG file has 16 colours (indices 0 to 15)");
    uint32_t x_end = at_x + png.width - 1, y_end = at_y + png.height - 1;
    if (x_end > MAX_COORDINATE || y_end > MAX_COORDINATE)
        return report(STATUS_REFUSED, in + ": placed at " + std::to_string(at_x) + "," + std::to_string(at_y) +
                                          " the picture passes coordinate 65535");
    if (uint32_t cells = cells_per_line(static_cast<uint16_t>(at_x), static_cast<uint16_t>(x_end)); cells > MAG_MAX_CELLS_PER_LINE)
        return report(STATUS_REFUSED, in + ": placed at x = " + std::to_string(at_x) + " the picture spans " +
                                          std::to_string(cells * MAG_CELL_PIXELS) + " pixels in whole cells; planox takes at most 2,560");

    MagPicture picture;
    picture.x = at_x;
    picture.y = at_y;
    picture.width = static_cast<uint16_t>(png.width);
    picture.height = static_cast<uint16_t>(png.height);
    picture.pixels = png.pixels;
    for (size_t k = 0; k < png.palette.size() && k < MAG_COLOURS; ++k)
        for (size_t c = 0; c < 3; ++c) picture.palette[3 * k + c] = static_cast<uint8_t>(png.palette[k][c] >> MAG_LEVEL_SHIFT);
    std::string error;
    if (!write_file_bytes(out, write_mag(picture), error)) return report(STATUS_FILE, out + ": cannot write: " + error);
    return STATUS_OK;
}

}  // namespace planox::tools
