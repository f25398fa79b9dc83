// zr7 thumbnail: a small RGB picture of a container's last screen or of a MAG file, for the
// thumbnailers of desktop file managers.
#include <algorithm>
#include <cstdio>
#include <sys/stat.h>

#include "common/file_name.h"
#include "export/thumbnail.h"
#include "mag/mag_header.h"
#include "mag/mki_image.h"
#include "tools/commands.h"
#include "tools/container_input.h"
#include "inspect/container_fault.h"
#include "inspect/screen_player.h"
#include "tools/container_screen.h"
#include "tools/mag_screen.h"
#include "tools/png_files.h"
#include "tools/tool_names.h"
#include "tools/tool_status.h"

namespace planox::tools {

using namespace exports;

namespace {

constexpr char HELP[] =
    "usage: zr7 thumbnail [-s SIZE] [--palette N | --mag FILE.mag] IN OUT.png\n"
    "Writes an RGB PNG whose longer side is SIZE pixels (default 128, 1 to 4096), the picture's\n"
    "shape kept, each pixel the average of the part of the picture it covers. IN is a ZR7\n"
    "container (its screen after the last entry, as zr7 render draws it) or a MAG file (its\n"
    "picture as zr7 mag draws it; a 200-line picture at the shape it was shown in), told apart by\n"
    "their first bytes. Never written over IN. OUT must end in .png or have no extension.\n"
    "  --palette N   a container's screen in the colours of its palette entry N\n"
    "  --mag FILE    the picture in the colours of a MAG file's header\n"
    "A container with no palette entry is shown in the colours of the MAG file its first image\n"
    "was made from, when that file lies beside the container (else in a grey ramp).\n";

constexpr long DEFAULT_SIZE = 128;
constexpr long MAX_SIZE = 4096;

struct ThumbnailOptions {
    std::optional<long> palette;
    std::optional<std::vector<Rgb>> mag_colours;  // of --mag
};

struct Shown {
    IndexedImage picture;
    uint32_t shown_height = 0;  // its lines as tall as they were shown
};

// The colours a container without palette entries is shown in: those of the MAG file its first
// image entry names, looked for beside the container (the name as stored, then its last part),
// when planox would take its palette; else none.
std::optional<std::vector<Rgb>> colours_beside(const std::string& container, const std::string& stored) {
    std::string name = stored;
    std::replace(name.begin(), name.end(), '\\', '/');  // names typed for PC-98 disks
    const size_t slash = container.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : container.substr(0, slash + 1);
    std::vector<std::string> tried;
    if (!name.empty() && name[0] != '/') tried.push_back(dir + name);
    if (const size_t last = name.rfind('/'); last != std::string::npos) tried.push_back(dir + name.substr(last + 1));
    for (const std::string& path : tried) {
        const InputName mag = input_name(path, MAG_EXTENSION);
        struct stat st{};
        if (stat(mag.open.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        int status = STATUS_OK;
        std::string error;
        if (auto colours = mag_file_colours(mag, status, error)) return colours;
    }
    return std::nullopt;
}

std::optional<Shown> mag_picture(const std::string& path, int& status) {
    MagScreenLoad load = load_mag_files({path});
    if (load.status != STATUS_OK) {
        status = report(load.status, "thumbnail: " + load.error);
        return std::nullopt;
    }
    std::string error;
    auto out = mag_output(std::move(load.mag), false, true, error);
    if (!out) {
        status = report(STATUS_REFUSED, "thumbnail: " + error);
        return std::nullopt;
    }
    const uint32_t shown_height = out->picture.height * out->scale_y;
    return Shown{std::move(out->picture), shown_height};
}

// The name field of the first image entry (the MAG file it was made from, as given to planox),
// up to its first zero byte; nothing when the container has no image entry.
std::optional<std::string> first_image_name(const EntryIndex& index) {
    WalkStatus status = WalkStatus::ok;
    for (size_t k = 1; k <= index.entries(); ++k) {
        if (const size_t palettes = index.palettes_from(k)) {
            k += palettes - 1;
            continue;
        }
        const auto e = index.entry(k, false, status);
        if (!e) return std::nullopt;
        return std::string(e->name.begin(), std::find(e->name.begin(), e->name.end(), uint8_t(0)));
    }
    return std::nullopt;
}

// The screen after the last entry, as zr7 render draws it; a damaged entry refuses the container.
std::optional<Shown> container_picture(const std::string& path, const EntryIndex& index, const ThumbnailOptions& o,
                                      int& status) {
    auto fail = [&](int failed, const std::string& error) {
        status = report(failed, "thumbnail: " + error);
        return std::nullopt;
    };
    if (const auto& stop = index.stop()) {
        if (stop->index == 0) return fail(STATUS_REFUSED, path + ": " + stop->problem);
        return fail(stop->status == WalkStatus::unreadable ? STATUS_FILE : STATUS_REFUSED, path + ": " + stop_line(*stop));
    }
    std::optional<std::vector<Rgb>> given = o.mag_colours;
    if (!o.palette && !given && !index.first_palette())
        if (const auto name = first_image_name(index)) given = colours_beside(path, *name);
    ScreenPlayer player(index);
    if (auto wrong = player.choose_colours(o.palette ? std::optional<size_t>(*o.palette) : std::nullopt, given))
        return fail(STATUS_USAGE, *wrong);
    player.seek(index.entries());
    if (const auto& fault = player.fault(); fault && fault->walk == WalkStatus::ok)
        return fail(STATUS_REFUSED, path + ": " + fault_line(*fault));
    IndexedImage picture = player.picture();
    const uint32_t height = picture.height;
    return Shown{std::move(picture), height};
}

}  // namespace

int thumbnail_command(const Arguments& args) {
    if (wants_help(args)) {
        std::fputs(HELP, stdout);
        return STATUS_OK;
    }
    long size = DEFAULT_SIZE;
    std::vector<std::string> plain;
    ThumbnailOptions options;
    std::string mag_argument;
    // A value that is missing is as wrong as a bad one, and is told in the same words.
    for (OptionReader r(args); r.next();) {
        const std::string& a = r.name();
        if (a == "-s" || a == "--size") {
            const auto n = parse_number(r.value().value_or(""), 1, MAX_SIZE);
            if (!n) return report(STATUS_USAGE, "thumbnail: -s takes a number from 1 to " + std::to_string(MAX_SIZE));
            size = *n;
        } else if (a == "--palette") {
            options.palette = parse_number(r.value().value_or(""), 1, MAX_ENTRY_NUMBER);
            if (!options.palette)
                return report(STATUS_USAGE, "thumbnail: --palette takes a number from 1 to " + std::to_string(MAX_ENTRY_NUMBER));
        } else if (a == "--mag") {
            mag_argument = r.value().value_or("");
            if (mag_argument.empty()) return report(STATUS_USAGE, "thumbnail: --mag needs a name");
        } else if (r.is_option()) {
            return report(STATUS_USAGE, "thumbnail: unknown option \"" + r.word() + "\"");
        } else {
            plain.push_back(r.word());
        }
    }
    if (plain.size() != 2)
        return report(STATUS_USAGE, "usage: zr7 thumbnail [-s SIZE] [--palette N | --mag FILE.mag] IN OUT.png");
    if (options.palette && !mag_argument.empty())
        return report(STATUS_USAGE, "thumbnail: --palette and --mag both choose the colours; give one");
    const InputName in = input_name(plain[0], "");
    const std::string& out_path = plain[1];
    std::vector<std::string> inputs{in.open};
    const std::optional<InputName> mag =
        mag_argument.empty() ? std::nullopt : std::optional(input_name(mag_argument, MAG_EXTENSION));
    if (mag) inputs.push_back(mag->open);
    if (auto input = overwritten_input(out_path, inputs))
        return report(STATUS_USAGE, "thumbnail: " + out_path + " is the input " + *input + "; it is not written over");
    // The file is a PNG: a name that says it is another kind of picture is refused, one without an
    // extension (a thumbnail service's temporary file) is taken.
    if (const std::string extension = lower_case_extension(out_path); !extension.empty() && extension != ".png")
        return report(STATUS_USAGE, "thumbnail: " + out_path + ": the name must end in .png (or have no extension)");

    // The signature decides, not the name: thumbnailers pass files whatever they are called. The
    // one walk of a container is the one its screen is drawn from.
    OpenContainer source;
    if (int status = open_container(in.open, source); status != STATUS_OK) return status;
    const WalkStatus header = source.index->header_status();
    const bool is_mag = header == WalkStatus::not_zr7 && picture_kind(source.index->header()).has_value();
    if (header == WalkStatus::not_zr7 && !is_mag)
        return report(STATUS_REFUSED, "thumbnail: " + in.shown + ": neither a ZR7 container nor a MAG file");
    if (is_mag) source = {};  // read again whole, by the MAG reader
    if (is_mag && options.palette)
        return report(STATUS_USAGE, "thumbnail: " + in.shown + " is a MAG file; --palette chooses a container's palette entry");
    int status = STATUS_OK;
    if (mag) {
        std::string error;
        options.mag_colours = mag_file_colours(*mag, status, error);
        if (!options.mag_colours) return report(status, "thumbnail: " + error);
    }
    auto shown = is_mag ? mag_picture(in.open, status) : container_picture(in.open, *source.index, options, status);
    if (!shown) return status;
    if (is_mag && options.mag_colours) shown->picture.palette = *options.mag_colours;

    const PictureSize fitted = fitted_size(shown->picture.width, shown->shown_height, static_cast<uint32_t>(size));
    std::string error;
    if (!write_png_rgb(out_path, box_filter(shown->picture, fitted), error))
        return report(STATUS_FILE, out_path + ": cannot write: " + error);
    return STATUS_OK;
}

}  // namespace planox::tools
