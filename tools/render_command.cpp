// zr7 render: replays the image entries in order onto one 640 x 400 screen, as a player of the
// container shows them, and writes the screen (or every frame) as a paletted PNG.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <vector>

#include "container/container_file.h"
#include "mag/mag_reader.h"
#include "tools/commands.h"
#include "tools/container_scan.h"
#include "tools/file_bytes.h"
#include "tools/screen_picture.h"
#include "tools/tool_status.h"

namespace planox::tools {

namespace {

constexpr char HELP[] =
    "usage: zr7 render FILE OUT.png [--entry N] [--palette N | --mag FILE.mag] [--all DIR]\n"
    "                  [--scale S] [--aspect]\n"
    "Replays the image entries in order, up to entry N (default the last), onto a screen that\n"
    "starts at colour 0, so differences and moving areas build on what came before, and writes the\n"
    "640 x 400 screen as a 16-colour PNG. Entries are numbered as zr7 list shows them.\n"
    "  --palette N   colours of palette entry N\n"
    "  --mag FILE    colours of a MAG file's header\n"
    "                (default: the last palette entry up to the rendered entry, else a grey ramp)\n"
    "  --all DIR     also one PNG per image entry: DIR/frame0001.png, ... (OUT.png may be left out)\n"
    "  --scale S     each pixel S x S (1 to 8)\n"
    "  --aspect      each line twice, for 200-line pictures\n";

constexpr long MAX_SCALE = 8;

struct RenderOptions {
    std::string container, out, all_dir, mag;
    std::optional<long> entry, palette;
    uint32_t scale = 1;
    bool aspect = false;
};

// Parses "--name value" and "--name=value"; empty string on error, with `error` set.
std::optional<RenderOptions> parse(const Arguments& args, std::string& error) {
    RenderOptions o;
    std::vector<std::string> plain;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string a = args[i], value;
        bool has_value = false;
        if (auto eq = a.find('='); a.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = a.substr(eq + 1);
            a = a.substr(0, eq);
            has_value = true;
        }
        auto take = [&]() -> std::optional<std::string> {
            if (has_value) return value;
            if (i + 1 < args.size()) return args[++i];
            error = a + " needs a value";
            return std::nullopt;
        };
        auto number = [&](long min, long max) -> std::optional<long> {
            auto text = take();
            if (!text) return std::nullopt;
            auto n = parse_number(*text, min, max);
            if (!n) error = a + " takes a number from " + std::to_string(min) + " to " + std::to_string(max);
            return n;
        };
        if (a == "--aspect" && !has_value) {
            o.aspect = true;
        } else if (a == "--entry") {
            if (!(o.entry = number(1, 1L << 30))) return std::nullopt;
        } else if (a == "--palette") {
            if (!(o.palette = number(1, 1L << 30))) return std::nullopt;
        } else if (a == "--scale") {
            auto s = number(1, MAX_SCALE);
            if (!s) return std::nullopt;
            o.scale = static_cast<uint32_t>(*s);
        } else if (a == "--mag" || a == "--all") {
            auto text = take();
            if (!text || text->empty()) {
                if (error.empty()) error = a + " needs a name";
                return std::nullopt;
            }
            (a == "--mag" ? o.mag : o.all_dir) = *text;
        } else if (a.size() > 1 && a[0] == '-') {
            error = "unknown option \"" + a + "\"";
            return std::nullopt;
        } else {
            plain.push_back(a);
        }
    }
    if (plain.empty() || plain.size() > 2) {
        error = "usage: zr7 render FILE OUT.png [options]; zr7 render --help";
        return std::nullopt;
    }
    o.container = plain[0];
    if (plain.size() == 2) o.out = plain[1];
    if (o.out.empty() && o.all_dir.empty()) {
        error = "no output: give OUT.png or --all DIR";
        return std::nullopt;
    }
    if (o.palette && !o.mag.empty()) {
        error = "--palette and --mag both choose the colours; give one";
        return std::nullopt;
    }
    return o;
}

// The palette of a MAG file's header, as the palette job reads it.
std::optional<std::vector<Rgb>> mag_palette(const std::string& path, int& status, std::string& error) {
    auto file = read_file_bytes(path, error);
    if (!file) {
        status = STATUS_FILE;
        error = path + ": cannot read: " + error;
        return std::nullopt;
    }
    const MagHeaderRead read = parse_mag_header(*file);
    if (!has_mag_signature(*file) || read.fault != MagFault::none ||
        file->size() < read.header.header_pos + MAG_HEADER_BYTES) {
        status = STATUS_REFUSED;
        error = path + ": not a 16-colour MAG file with a whole header";
        return std::nullopt;
    }
    return palette_from_mag(std::span(*file).subspan(read.header.header_pos + MAG_PALETTE_AT, MAG_PALETTE_BYTES));
}

bool make_directory(const std::string& dir, std::string& error) {
    if (mkdir(dir.c_str(), 0777) == 0 || errno == EEXIST) {
        struct stat st{};
        if (stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
        error = "exists and is not a directory";
        return false;
    }
    error = std::strerror(errno);
    return false;
}

}  // namespace

int render_command(const Arguments& args) {
    if (wants_help(args)) {
        std::fputs(HELP, stdout);
        return STATUS_OK;
    }
    std::string error;
    auto options = parse(args, error);
    if (!options) return report(STATUS_USAGE, "render: " + error);
    const RenderOptions& o = *options;

    auto file = read_file_bytes(o.container, error);
    if (!file) return report(STATUS_FILE, o.container + ": cannot read: " + error);
    ContainerWalk walk = walk_container(*file);
    if (walk.status == WalkStatus::not_zr7 || walk.status == WalkStatus::short_header)
        return report(STATUS_REFUSED, o.container + ": " + walk_fault_text(walk, *file));
    size_t count = walk.entries.size();
    if (!o.entry && walk.status != WalkStatus::ok)
        return report(STATUS_REFUSED, o.container + ": entry " + std::to_string(count + 1) + " at offset " +
                                          std::to_string(walk.fault_offset) + ": " + walk_fault_text(walk, *file) +
                                          "; --entry N renders up to a sound entry");
    size_t last = o.entry ? static_cast<size_t>(*o.entry) : count;
    if (last > count)
        return report(STATUS_USAGE, "render: entry " + std::to_string(last) + " asked for, the container has " +
                                        std::to_string(count) + (walk.status == WalkStatus::ok ? "" : " whole") +
                                        " entries");

    std::optional<std::vector<Rgb>> fixed_palette;
    if (o.palette) {
        size_t p = static_cast<size_t>(*o.palette);
        if (p > count || walk.entries[p - 1].type != ENTRY_PALETTE)
            return report(STATUS_USAGE, "render: entry " + std::to_string(p) + " is not a palette entry");
        fixed_palette = palette_from_entry(walk.entries[p - 1].data);
    } else if (!o.mag.empty()) {
        int status = STATUS_OK;
        fixed_palette = mag_palette(o.mag, status, error);
        if (!fixed_palette) return report(status, error);
    }
    if (!o.all_dir.empty() && !make_directory(o.all_dir, error))
        return report(STATUS_FILE, o.all_dir + ": cannot make the frame directory: " + error);

    uint32_t scale_y = o.scale * (o.aspect ? 2 : 1);
    std::vector<uint8_t> screen(IMAGE_BYTES, 0);
    WorkingImage view(screen.data(), IMAGE_BYTES);
    std::vector<Rgb> palette = fixed_palette ? *fixed_palette : grey_ramp();
    size_t frame = 0;
    for (size_t i = 0; i < last; ++i) {
        const ContainerEntry& e = walk.entries[i];
        if (e.type == ENTRY_PALETTE) {
            if (!fixed_palette) palette = palette_from_entry(e.data);
            continue;
        }
        if (auto problem = replay_image_entry(e, view))
            return report(STATUS_REFUSED, o.container + ": entry " + std::to_string(i + 1) + " at offset " +
                                              std::to_string(e.offset) + ": " + *problem);
        if (o.all_dir.empty()) continue;
        char name[32];
        std::snprintf(name, sizeof name, "/frame%04zu.png", ++frame);
        IndexedImage picture = screen_picture(view);
        picture.palette = palette;
        std::string path = o.all_dir + name;
        if (!write_png16(path, picture, error, o.scale, scale_y))
            return report(STATUS_FILE, path + ": cannot write: " + error);
    }
    if (!o.out.empty()) {
        IndexedImage picture = screen_picture(view);
        picture.palette = palette;
        if (!write_png16(o.out, picture, error, o.scale, scale_y))
            return report(STATUS_FILE, o.out + ": cannot write: " + error);
    }
    return STATUS_OK;
}

}  // namespace planox::tools
