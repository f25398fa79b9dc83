// zr7 mag: a MAG file (or a pair a&b) decoded exactly as planox loads it, written as a PNG, or its
// header shown with planox's verdict on it.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/byte_io.h"
#include "common/name_case.h"
#include "common/whole_file.h"
#include "container/container_file.h"
#include "driver/file_names.h"
#include "inspect/mag_info.h"
#include "inspect/screen_colours.h"
#include "inspect/screen_picture.h"
#include "mag/mag_decoder.h"
#include "mag/mag_reader.h"
#include "tools/commands.h"
#include "tools/png_io.h"
#include "tools/sjis_text.h"
#include "tools/tool_names.h"
#include "tools/tool_status.h"

namespace planox::tools {

namespace {

constexpr char HELP[] =
    "usage: zr7 mag FILE.mag OUT.png [--crop]\n"
    "       zr7 mag --info FILE.mag\n"
    "Decodes a MAG file, or a pair a&b (a supplies colour bits 0 and 1, b bits 2 and 3), the way\n"
    "planox loads it: placed by its header coordinates on the 640 x 400 screen, clipped to it. A name\n"
    "without an extension gets \".mag\". Writes the screen, or with --crop the image's own\n"
    "rectangle, as a 16-colour PNG with the (first) file's palette; never over a MAG file it reads.\n"
    "--info shows the header as planox reads it and, when planox would refuse the file, why\n"
    "(exit status 1).\n";

struct LoadedMag {
    std::vector<uint8_t> screen = std::vector<uint8_t>(IMAGE_BYTES, 0);
    std::vector<std::vector<uint8_t>> files;
    std::vector<MagHeader> headers;
    std::vector<std::string> names;
};

// Splits a pair and applies the default extension, as planox forms its MAG names.
std::vector<std::string> formed_names(const std::string& argument) {
    FormedNames formed = form_file_names(argument, MAG_EXTENSION);
    std::vector<std::string> names{formed.first};
    if (!formed.second.empty()) names.push_back(formed.second);
    return names;
}

// Each file is read, and a refused first file reported, before the next one is read.
int load(const std::string& argument, LoadedMag& out) {
    out.names = formed_names(argument);
    for (size_t layer = 0; layer < out.names.size(); ++layer) {
        const std::string& name = out.names[layer];
        std::string error;
        auto file = read_file_bytes(name_to_open(name), error);
        if (!file) return report(STATUS_FILE, name + ": cannot read: " + error);
        if (auto why = mag_refusal(*file, static_cast<int>(layer))) return report(STATUS_REFUSED, name + ": planox refuses it: " + *why);
        out.headers.push_back(parse_mag_header(*file).header);
        out.files.push_back(std::move(*file));
    }
    std::optional<std::span<const uint8_t>> second;
    if (out.files.size() > 1) second = out.files[1];
    load_mag_bytes(WorkingImage(out.screen.data(), IMAGE_BYTES), out.files[0], second);
    return STATUS_OK;
}

int write_picture(const std::string& argument, const std::string& out_path, bool crop) {
    std::vector<std::string> inputs;
    for (const std::string& name : formed_names(argument)) inputs.push_back(name_to_open(name));
    if (auto input = overwritten_input(out_path, inputs))
        return report(STATUS_USAGE, "mag: " + out_path + " is the input " + *input + "; it is not written over");
    LoadedMag mag;
    if (int status = load(argument, mag); status != STATUS_OK) return status;
    IndexedImage picture = screen_picture(ConstWorkingImage(mag.screen.data(), IMAGE_BYTES));
    picture.palette = mag_file_palette(mag.files[0], mag.headers[0]);
    if (crop) {
        std::optional<ScreenRect> box;
        for (const MagHeader& h : mag.headers) {
            auto r = visible_rect(h);
            if (!r) continue;
            box = box ? ScreenRect{std::min(box->x1, r->x1), std::min(box->y1, r->y1), std::max(box->x2, r->x2),
                             std::max(box->y2, r->y2)}
                      : *r;
        }
        if (!box) return report(STATUS_REFUSED, argument + ": the image lies outside the 640 x 400 screen");
        picture = crop_picture(picture, box->x1, box->y1, box->x2 - box->x1 + 1, box->y2 - box->y1 + 1);
    }
    std::string error;
    if (!write_png16(out_path, picture, error)) return report(STATUS_FILE, out_path + ": cannot write: " + error);
    return STATUS_OK;
}

std::string text_at(std::span<const uint8_t> file, MagTextRange range) {
    return sjis_to_utf8(file.subspan(range.from, range.to - range.from));
}

// Shows one file's header; false when planox would refuse the file.
bool show_info(const std::string& name, std::span<const uint8_t> file) {
    const MagInfo info = describe_mag(file);
    std::printf("file          %s, %zu bytes\n", name.c_str(), file.size());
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
        if (info.palette_at) {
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
        return false;
    }
    if (const auto& r = info.covers)
        std::printf("verdict       planox accepts this file; on the screen it covers (%u, %u)-(%u, %u)\n", r->x1, r->y1,
                    r->x2, r->y2);
    else
        std::printf("verdict       planox accepts this file; none of it lies on the 640 x 400 screen\n");
    return true;
}

int info(const std::string& argument) {
    bool accepted = true;
    auto names = formed_names(argument);
    for (size_t i = 0; i < names.size(); ++i) {
        std::string error;
        auto file = read_file_bytes(name_to_open(names[i]), error);
        if (!file) return report(STATUS_FILE, names[i] + ": cannot read: " + error);
        if (i) std::printf("\n");
        accepted = show_info(names[i], *file) && accepted;
    }
    return accepted ? STATUS_OK : STATUS_REFUSED;
}

}  // namespace

int mag_command(const Arguments& args) {
    if (wants_help(args)) {
        std::fputs(HELP, stdout);
        return STATUS_OK;
    }
    bool want_info = false, crop = false;
    std::vector<std::string> plain;
    for (const auto& a : args) {
        if (a == "--info")
            want_info = true;
        else if (a == "--crop")
            crop = true;
        else if (a.size() > 1 && a[0] == '-')
            return report(STATUS_USAGE, "mag: unknown option \"" + a + "\"");
        else
            plain.push_back(a);
    }
    if (want_info) {
        if (plain.size() != 1 || crop) return report(STATUS_USAGE, "mag: usage: zr7 mag --info FILE.mag");
        return info(plain[0]);
    }
    if (plain.size() != 2) return report(STATUS_USAGE, "mag: usage: zr7 mag FILE.mag OUT.png [--crop]");
    return write_picture(plain[0], plain[1], crop);
}

}  // namespace planox::tools
