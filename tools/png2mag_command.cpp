// zr7 png2mag: a 16-colour MAG file from a PNG, so pictures can be made for planox: indexed
// 16-colour pictures index for index, any other picture reduced to the machine's colours.
#include <algorithm>
#include <cstdio>
#include <tuple>

#include "common/file_name.h"
#include "common/name_case.h"
#include "common/text_encoding.h"
#include "common/whole_file.h"
#include "export/picture_to_mag.h"
#include "export/png_io.h"
#include "export/quantize.h"
#include "inspect/screen_picture.h"
#include "mag/mag_header.h"
#include "mag/mag_image.h"
#include "mag/mag_writer.h"
#include "mag/mki_image.h"
#include "tools/commands.h"
#include "tools/tool_names.h"
#include "tools/tool_status.h"

namespace planox::tools {

using namespace exports;

namespace {

constexpr char HELP[] =
    "usage: zr7 png2mag IN.png|IN.mag OUT.mag [--at X,Y] [--colors N] [--dither] [--crop]\n"
    "Writes a 16-colour MAG file from a PNG. An indexed PNG whose pixels use palette indices 0 to\n"
    "15 is taken as it is: index k becomes colour k, and each palette level keeps its top 4 bits.\n"
    "Any other PNG (true colour, grey, with alpha, or indexed with more colours) is reduced to at\n"
    "most N colours (--colors, 2 to 16, default 16) of 4-bit levels, each pixel in its nearest\n"
    "colour or, with --dither, with its error spread to its neighbours; pixels less than half\n"
    "opaque become colour 0 (black). The mean squared error and the PSNR of the result are printed.\n"
    "A picture to reduce may be at most 640 x 400 pixels; --crop keeps the part that lies on the\n"
    "screen at its position instead. --at X,Y sets the picture's start position on the screen\n"
    "(default 0,0). OUT gets \".mag\" when it has no extension, and is never the input file.\n"
    "IN may also be a MAG file of any screen mode and size (told by its first bytes): it is taken\n"
    "as a PNG of its picture would be (a 16-colour one index for index, a 256-colour one reduced),\n"
    "placed where its header places it unless --at is given, a 200-line picture kept as one.\n";

constexpr uint32_t MAX_COORDINATE = 65535;
constexpr uint32_t MAX_WIDTH = MAG_MAX_CELLS_PER_LINE * MAG_CELL_PIXELS;

struct Options : PictureToMagOptions {
    bool at_given = false;
};

std::optional<std::pair<uint16_t, uint16_t>> parse_position(const std::string& text) {
    auto comma = text.find(',');
    if (comma == std::string::npos) return std::nullopt;
    auto x = parse_number(text.substr(0, comma), 0, MAX_COORDINATE);
    auto y = parse_number(text.substr(comma + 1), 0, MAX_COORDINATE);
    if (!x || !y) return std::nullopt;
    return std::pair{static_cast<uint16_t>(*x), static_cast<uint16_t>(*y)};
}

// STATUS_OK with the options and the two names in `plain`, or the status of the usage error. A
// value that is missing is as wrong as a bad one, and is told in the same words.
int parse_options(const Arguments& args, Options& o, std::vector<std::string>& plain) {
    for (OptionReader r(args); r.next();) {
        const std::string& a = r.name();
        if (a == "--at") {
            auto at = parse_position(r.value().value_or(""));
            if (!at) return report(STATUS_USAGE, "png2mag: --at takes X,Y, each from 0 to 65535");
            std::tie(o.at_x, o.at_y) = *at;
            o.at_given = true;
        } else if (a == "--colors") {
            auto n = parse_number(r.value().value_or(""), MIN_COLOURS, MAX_COLOURS);
            if (!n) return report(STATUS_USAGE, "png2mag: --colors takes a number from 2 to 16");
            o.colours = static_cast<int>(*n);
        } else if (r.word() == "--dither") {
            o.dither = true;
        } else if (r.word() == "--crop") {
            o.crop = true;
        } else if (r.is_option()) {
            return report(STATUS_USAGE, "png2mag: unknown option \"" + r.word() + "\"");
        } else {
            plain.push_back(r.word());
        }
    }
    if (plain.size() != 2)
        return report(STATUS_USAGE, "png2mag: usage: zr7 png2mag IN.png OUT.mag [--at X,Y] [--colors N] [--dither] [--crop]");
    return STATUS_OK;
}

// What the conversion made: its error printed for a reduced picture, then the refusal if any.
int report_made(const std::string& in, PictureToMag made, MagPicture& picture) {
    if (made.colours) {
        if (made.mean_squared_error > 0)
            std::printf("%s: %d colours, mean squared error %.2f, PSNR %.2f dB\n", escape_controls(in).c_str(),
                        *made.colours, made.mean_squared_error, psnr_db(made.mean_squared_error));
        else
            std::printf("%s: %d colours, exact\n", escape_controls(in).c_str(), *made.colours);
    }
    picture = std::move(made.picture);
    switch (made.status) {
    case PictureToMagStatus::ok: return STATUS_OK;
    case PictureToMagStatus::out_of_memory: return report(STATUS_MEMORY, "png2mag: " + made.error);
    case PictureToMagStatus::too_large: return report(STATUS_REFUSED, in + ": " + made.error + ", or --crop cuts it");
    default: return report(STATUS_REFUSED, in + ": " + made.error);
    }
}

// The indexed picture as it is, cut to the screen with --crop, placed.
int convert_indexed(const std::string& in, IndexedImage png, const Options& o, MagPicture& picture) {
    return report_made(in, indexed_to_mag(std::move(png), o), picture);
}

// The message of a PNG that was not read. A size refusal is all in the reader's words, which name
// both sizes; `hint` follows them.
int report_unread_png(const std::string& in, PngReadStatus status, const std::string& error, const char* hint = "") {
    const std::string reason = in + ": " + png_read_status_text(status);
    switch (status) {
    case PngReadStatus::too_large: return report(STATUS_REFUSED, in + ": " + error + hint);
    case PngReadStatus::not_png: return report(STATUS_REFUSED, reason);
    default: return report(STATUS_REFUSED, reason + ": " + error);
    }
}

// A picture of any kind reduced to the machine's colours, with its error printed, placed.
int reduce_colours(const std::string& in, RgbaImage& rgba, const Options& o, MagPicture& picture) {
    return report_made(in, rgba_to_mag(std::move(rgba), o), picture);
}

int convert_quantized(const std::string& in, std::span<const uint8_t> png, const Options& o, MagPicture& picture) {
    const uint32_t limit_x = o.crop ? MAX_CROP_SOURCE : SCREEN_WIDTH, limit_y = o.crop ? MAX_CROP_SOURCE : SCREEN_LINES;
    PngRgbaResult read = read_png_rgba(png, limit_x, limit_y);
    if (read.status != PngReadStatus::ok)
        return report_unread_png(in, read.status, read.error,
                                 o.crop ? "" : "; a picture to reduce fits the 640 x 400 screen, or --crop cuts it");
    return reduce_colours(in, read.image, o, picture);
}

// A MAG file of any mode and size, taken as a PNG of its picture is. Unless --at says otherwise
// it stays where its header places it.
int convert_mag(const std::string& in, std::span<const uint8_t> file, Options& o, MagPicture& picture) {
    MagImageRead read = read_mag_image(file);
    if (read.fault != MagImageFault::none) return report(STATUS_REFUSED, in + ": damaged: " + mag_image_fault_text(read));
    if (!o.at_given) {
        o.at_x = static_cast<uint16_t>(read.picture.facts.left);
        o.at_y = static_cast<uint16_t>(read.picture.facts.top);
    }
    return report_made(in, mag_image_to_mag(std::move(read.picture), o), picture);
}

// The picture, placed at --at (or the MAG file's own place), written as a MAG file.
int write_picture(const std::string& out, const MagPicture& picture) {
    std::string error;
    if (!write_file_bytes(out, write_mag(picture), error)) return report(STATUS_FILE, out + ": cannot write: " + error);
    return STATUS_OK;
}

}  // namespace

int png2mag_command(const Arguments& args) {
    if (wants_help(args)) {
        std::fputs(HELP, stdout);
        return STATUS_OK;
    }
    Options o;
    std::vector<std::string> plain;
    if (int status = parse_options(args, o, plain); status != STATUS_OK) return status;
    const std::string& in = plain[0];
    const std::string out = with_default_extension(plain[1], MAG_EXTENSION);
    if (auto input = overwritten_input(out, {name_to_open(in)}))
        return report(STATUS_USAGE, "png2mag: " + out + " is the input " + *input + "; it is not written over");

    // A file with nothing on the screen would convert to nothing: refused before anything is read,
    // as --crop refuses it.
    if (o.at_x >= SCREEN_WIDTH || o.at_y >= SCREEN_LINES)
        return report(STATUS_REFUSED, in + ": placed at " + std::to_string(o.at_x) + "," + std::to_string(o.at_y) +
                                          " no part of the picture is on the screen");
    std::string error;
    const std::optional<std::vector<uint8_t>> png = read_file_bytes(name_to_open(in), error);
    if (!png) return report(STATUS_FILE, in + ": cannot read: " + error);
    MagPicture picture;
    // A MAG (or older MAKI) file is told by its signature, whatever its name.
    if (picture_kind(*png)) {
        if (int status = convert_mag(in, *png, o, picture); status != STATUS_OK) return status;
        return write_picture(out, picture);
    }
    PngReadResult read = read_indexed_png(*png, o.crop ? MAX_CROP_SOURCE : MAX_WIDTH, MAX_COORDINATE + 1);
    int status = STATUS_OK;
    switch (read.status) {
    case PngReadStatus::ok:
        status = uses_indices_below(read.image, o.colours) ? convert_indexed(in, std::move(read.image), o, picture)
                                                            : convert_quantized(in, *png, o, picture);
        break;
    case PngReadStatus::not_indexed: status = convert_quantized(in, *png, o, picture); break;
    default: return report_unread_png(in, read.status, read.error);
    }
    if (status != STATUS_OK) return status;
    return write_picture(out, picture);
}

}  // namespace planox::tools
