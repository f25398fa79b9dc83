// zr7 mag: a MAG file (or a pair a&b) decoded exactly as planox loads it, written as a PNG, or its
// header shown with planox's verdict on it.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "common/name_case.h"
#include "common/working_image.h"
#include "common/text_encoding.h"
#include "common/whole_file.h"
#include "inspect/mag_info.h"
#include "mag/mag_image.h"
#include "mag/mki_image.h"
#include "tools/commands.h"
#include "tools/mag_batch.h"
#include "tools/mag_screen.h"
#include "tools/sjis_text.h"
#include "tools/tool_status.h"

namespace planox::tools {

namespace {

constexpr char HELP[] =
    "usage: zr7 mag FILE.mag OUT.png [--crop] [--aspect] [--partial]\n"
    "       zr7 mag -o DIR [-j N] [--crop] [--aspect] [--partial] FILE.mag...\n"
    "       zr7 mag --info FILE.mag\n"
    "Decodes a MAG file of any screen mode (16 or 256 colours, 8 colours, digital, 200 lines) and\n"
    "any size, placed by its header coordinates on the 640 x 400 screen, the screen grown to hold\n"
    "the whole picture; or a pair a&b (a supplies colour bits 0 and 1, b bits 2 and 3) the way\n"
    "planox loads it, clipped to the screen. The older MAKI pictures (MAKI01A, MAKI01B, .MKI) are\n"
    "read too, told by their signature. A name without an extension gets \".mag\". Writes the\n"
    "screen, or with --crop the picture's own rectangle, as an indexed PNG with the (first) file's\n"
    "palette (16 colours at the machine's 4-bit levels, or the 256 stored colours); never over a\n"
    "MAG file it reads. A damaged file is refused, naming the byte where its data runs out;\n"
    "--partial writes the lines read before the damage instead, the rest colour 0.\n"
    "A 200-line picture's PNG is its 640 x 200 screen, saying that its pixels are twice as tall as\n"
    "wide; --aspect instead doubles its lines, a 640 x 400 picture, as zr7 render --aspect does.\n"
    "-o DIR writes DIR/NAME.png for every FILE (made when missing), N at a time (-j, default the\n"
    "number of processors); a file it cannot convert is named on standard error and the others\n"
    "go on (exit status 1 when any was refused, 3 when a file could not be read or written).\n"
    "--info shows the header as planox reads it and, when planox would refuse the file, why\n"
    "(exit status 1), and what zr7 mag shows of a file planox refuses or clips.\n";

constexpr long MAX_THREADS = 256;

std::string text_at(std::span<const uint8_t> file, MagTextRange range) {
    return shown_text(file.subspan(range.from, range.to - range.from));
}

// What zr7 mag shows of a file that planox refuses or clips: the viewing reader's picture, or why
// it cannot read the file.
void show_viewed(std::span<const uint8_t> file) {
    const MagImageRead read = read_mag_image(file);
    if (read.fault != MagImageFault::none) {
        std::printf("zr7 shows     nothing: %s\n", mag_image_fault_text(read).c_str());
        return;
    }
    const MagImageFacts& f = read.picture.facts;
    std::printf("zr7 shows     the whole picture, %u x %u at (%u, %u), %u colours%s%s\n", f.width, f.height, f.left,
                f.top, f.colours, f.digital ? " (digital)" : "", f.lines_200 ? ", 200 lines" : "");
}

// An older MAKI picture: its kind, text and header fields, and what zr7 shows of it; planox
// refuses it.
void show_mki_info(const std::string& name, std::span<const uint8_t> file, MagImageKind kind) {
    std::printf("file          %s, %zu bytes\n", escape_controls(name).c_str(), file.size());
    std::printf("signature     %s\n", shown_text(file.first(MAG_SIGNATURE_BYTES)).c_str());
    std::printf("kind          the older MAKI format, %s: each line XORed with the line %s above it\n",
                kind == MagImageKind::maki01b ? "MAKI01B" : "MAKI01A", kind == MagImageKind::maki01b ? "4" : "2");
    if (const auto h = parse_mki_header(file)) {
        std::printf("machine, user %s\n",
                    shown_text(file.subspan(MAG_SIGNATURE_BYTES, h->text_end - MAG_SIGNATURE_BYTES)).c_str());
        std::printf("flag B        size %u\n", h->flag_b_size);
        std::printf("pixel data    A size %u, B size %u\n", h->pixel_a_size, h->pixel_b_size);
        std::printf("extension     0x%04X:%s%s\n", h->extension, h->extension & 1 ? " 200 lines" : " 400 lines",
                    h->extension & 2 ? ", digital 8 colours" : ", 16 colours");
        std::printf("start         (%u, %u)\nend + 1       (%u, %u)\n", h->x_start, h->y_start, h->x_end, h->y_end);
        std::printf("palette      ");
        for (size_t k = 0; k < MAG_COLOURS; ++k)
            std::printf(" %x%x%x", h->palette[3 * k + MAG_RED] >> MAG_LEVEL_SHIFT,
                        h->palette[3 * k + MAG_GREEN] >> MAG_LEVEL_SHIFT, h->palette[3 * k + MAG_BLUE] >> MAG_LEVEL_SHIFT);
        std::printf("  (red green blue levels, colours 0 to 15)\n");
    }
    std::printf("verdict       planox refuses this file: %s\n", describe_mag(file).refusal.value_or("").c_str());
    show_viewed(file);
}

// Shows one file's header; false when planox would refuse the file.
bool show_info(const std::string& name, std::span<const uint8_t> file) {
    if (const auto kind = picture_kind(file); kind && *kind != MagImageKind::mag) {
        show_mki_info(name, file, *kind);
        return false;
    }
    const MagInfo info = describe_mag(file);
    std::printf("file          %s, %zu bytes\n", escape_controls(name).c_str(), file.size());
    std::printf("signature     %s\n", text_at(file, info.signature).c_str());
    std::printf("machine       %s\n", text_at(file, info.machine).c_str());
    std::printf("user          %s\n", text_at(file, info.user).c_str());
    std::printf("comment       %s\n", text_at(file, info.comment).c_str());
    if (const auto& f = info.header) {
        const uint8_t mode = f->mode;
        std::printf("header at     %zu%s\n", f->at, f->cut_short ? " (cut short)" : "");
        std::printf("machine code  0x%02X, flags 0x%02X\n", f->machine, f->flags);
        std::printf("screen mode   0x%02X:%s%s%s%s%s\n", mode, mode & MAG_MODE_200_LINES ? " 200 lines" : " 400 lines",
                    mode & MAG_MODE_8_COLOURS ? ", 8 colours" : "",
                    mode & MAG_MODE_DIGITAL_8_COLOURS ? ", digital 8 colours" : "",
                    mode & MAG_MODE_256_COLOURS ? ", 256 colours" : "", mode & MAG_MODE_REJECTED_BITS ? "" : ", 16 colours");
        std::printf("start         (%u, %u)\nend           (%u, %u)\n", f->x_start, f->y_start, f->x_end, f->y_end);
        std::printf("flag A        offset %u\n", f->flag_a);
        std::printf("flag B        offset %u, size %u\n", f->flag_b, f->flag_b_size);
        std::printf("pixels        offset %u, size %u\n", f->pixels, f->pixel_size);
        if (info.palette_at && (mode & MAG_MODE_256_COLOURS)) {
            std::printf("palette       256 colours of 8-bit green, red, blue from byte %zu\n", *info.palette_at);
        } else if (info.palette_at) {
            std::printf("palette      ");
            auto grb = file.subspan(*info.palette_at, MAG_PALETTE_BYTES);
            for (size_t k = 0; k < MAG_COLOURS; ++k)
                std::printf(" %x%x%x", grb[3 * k + MAG_RED] >> MAG_LEVEL_SHIFT, grb[3 * k + MAG_GREEN] >> MAG_LEVEL_SHIFT,
                            grb[3 * k + MAG_BLUE] >> MAG_LEVEL_SHIFT);
            std::printf("  (red green blue levels, colours 0 to 15)\n");
        }
    }
    if (info.refusal) {
        std::printf("verdict       planox refuses this file: %s\n", info.refusal->c_str());
        show_viewed(file);
        return false;
    }
    if (const auto& r = info.covers)
        std::printf("verdict       planox accepts this file; on the screen it covers (%u, %u)-(%u, %u)\n", r->x1, r->y1,
                    r->x2, r->y2);
    else
        std::printf("verdict       planox accepts this file; none of it lies on the 640 x 400 screen\n");
    if (const auto& f = info.header; f && (std::max<int>(f->x_start, f->x_end) >= SCREEN_WIDTH ||
                                           std::max<int>(f->y_start, f->y_end) >= SCREEN_LINES))
        show_viewed(file);
    return true;
}

// Both halves of a pair are read before either is shown: a half that cannot be read is reported
// alone.
int info(const std::string& argument) {
    auto names = mag_argument_names(argument);
    std::vector<std::vector<uint8_t>> files;
    for (const std::string& name : names) {
        std::string error;
        auto file = read_file_bytes(name_to_open(name), error);
        if (!file) return report(STATUS_FILE, name + ": cannot read: " + error);
        files.push_back(std::move(*file));
    }
    bool accepted = true;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i) std::printf("\n");
        accepted = show_info(names[i], files[i]) && accepted;
    }
    return accepted ? STATUS_OK : STATUS_REFUSED;
}

}  // namespace

int mag_command(const Arguments& args) {
    if (wants_help(args)) {
        std::fputs(HELP, stdout);
        return STATUS_OK;
    }
    bool want_info = false;
    MagPngOptions options;
    std::string dir;
    std::optional<long> threads;
    std::vector<std::string> plain;
    for (OptionReader r(args); r.next();) {
        // The flags take no "=value": "--crop=1" is an option this command does not know.
        const std::string& a = r.word();
        if (a == "--info") {
            want_info = true;
        } else if (a == "--crop") {
            options.crop = true;
        } else if (a == "--aspect") {
            options.aspect = true;
        } else if (a == "--partial") {
            options.partial = true;
        } else if (a == "-o" || a == "-j") {
            const auto value = r.value();
            if (!value || value->empty()) return report(STATUS_USAGE, "mag: " + a + " needs a value");
            if (a == "-o") {
                dir = *value;
            } else if (!(threads = parse_number(*value, 1, MAX_THREADS))) {
                return report(STATUS_USAGE, "mag: -j takes a number from 1 to " + std::to_string(MAX_THREADS));
            }
        } else if (r.is_option()) {
            return report(STATUS_USAGE, "mag: unknown option \"" + a + "\"");
        } else {
            plain.push_back(a);
        }
    }
    if (want_info) {
        if (plain.size() != 1 || options.crop || options.aspect || options.partial || !dir.empty())
            return report(STATUS_USAGE, "mag: usage: zr7 mag --info FILE.mag");
        return info(plain[0]);
    }
    if (!dir.empty()) {
        if (plain.empty()) return report(STATUS_USAGE, "mag: usage: zr7 mag -o DIR FILE.mag...");
        return run_mag_batch(plain, dir, options, threads ? static_cast<unsigned>(*threads) : processors());
    }
    if (threads) return report(STATUS_USAGE, "mag: -j goes with -o DIR");
    if (plain.size() != 2)
        return report(STATUS_USAGE, "mag: usage: zr7 mag FILE.mag OUT.png [--crop] [--aspect] [--partial]");
    std::string error;
    int status = write_mag_png(plain[0], plain[1], options, error);
    if (status == STATUS_OK && !error.empty()) report(STATUS_OK, error);  // the damage a --partial picture has
    return status == STATUS_OK ? status : report(status, (status == STATUS_USAGE ? "mag: " : "") + error);
}

}  // namespace planox::tools
