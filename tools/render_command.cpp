// zr7 render: replays the image entries in order onto one 640 x 400 screen, as a player of the
// container shows them, and writes the screen (or every frame) as a paletted PNG.
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/file_name.h"
#include "common/text_encoding.h"
#include "export/screen_scale.h"
#include "inspect/entry_types.h"
#include "inspect/screen_player.h"
#include "tools/commands.h"
#include "tools/container_input.h"
#include "tools/container_screen.h"
#include "tools/make_directory.h"
#include "tools/png_files.h"
#include "tools/tool_names.h"
#include "tools/tool_status.h"

namespace planox::tools {

using exports::ScreenScale;

namespace {

constexpr char HELP[] =
    "usage: zr7 render FILE OUT.png [--entry N] [--palette N | --mag FILE.mag] [--all DIR]\n"
    "                  [--scale S] [--aspect]\n"
    "Replays the image entries in order, up to entry N (default the last), onto a screen that\n"
    "starts at colour 0, so differences and moving areas build on what came before, and writes the\n"
    "640 x 400 screen as a 16-colour PNG. Entries are numbered as zr7 list shows them.\n"
    "  --palette N   colours of palette entry N\n"
    "  --mag FILE    colours of a MAG file's header\n"
    "                (default: the last palette entry before the image, else the container's first\n"
    "                palette entry, else a grey ramp)\n"
    "  --all DIR     also one PNG per image entry: DIR/frame0001.png, ... (OUT.png may be left out)\n"
    "  --scale S     each pixel S x S (1 to 8)\n"
    "  --aspect      lines 0 to 199 at double height, a 640 x 400 picture of a 200-line screen\n"
    "FILE gets \".zr7\" and the --mag file \".mag\" when they have no extension. Nothing is written\n"
    "over FILE or the --mag file.\n";

constexpr long MAX_SCALE = exports::MAX_SCALE;

struct RenderOptions {
    std::string container, out, all_dir, mag;
    std::optional<long> entry, palette;
    uint32_t scale = 1;
    bool aspect = false;
};

// Nothing on error, with `error` set.
std::optional<RenderOptions> parse(const Arguments& args, std::string& error) {
    RenderOptions o;
    std::vector<std::string> plain;
    OptionReader r(args);
    while (r.next()) {
        const std::string& a = r.name();
        bool ok = true;
        if (a == "--aspect" && r.bare()) {
            o.aspect = true;
        } else if (a == "--entry") {
            ok = (o.entry = r.number(1, MAX_ENTRY_NUMBER)).has_value();
        } else if (a == "--palette") {
            ok = (o.palette = r.number(1, MAX_ENTRY_NUMBER)).has_value();
        } else if (a == "--scale") {
            const auto s = r.number(1, MAX_SCALE);
            if (s) o.scale = static_cast<uint32_t>(*s);
            ok = s.has_value();
        } else if (a == "--mag" || a == "--all") {
            auto text = r.value();
            if (text && text->empty()) r.error = a + " needs a name";
            if (text && !text->empty()) (a == "--mag" ? o.mag : o.all_dir) = *text;
            ok = text && !text->empty();
        } else if (r.is_option()) {
            r.error = "unknown option \"" + a + "\"";
            ok = false;
        } else {
            plain.push_back(a);
        }
        if (!ok) {
            error = r.error;
            return std::nullopt;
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

// DIR/frame0001.png for the first frame.
std::string frame_path(const std::string& dir, size_t frame) {
    char name[32];
    std::snprintf(name, sizeof name, "/frame%04zu.png", frame);
    return dir + name;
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
    const InputName container = input_name(o.container, CONTAINER_EXTENSION);
    const std::optional<InputName> mag =
        o.mag.empty() ? std::nullopt : std::optional(input_name(o.mag, MAG_EXTENSION));

    OpenContainer opened;
    if (int status = open_container(container.shown, opened); status != STATUS_OK) return status;
    const EntryIndex& index = *opened.index;
    const std::optional<WalkStop>& stop = index.stop();
    if (stop && stop->index == 0) return report(STATUS_REFUSED, container.shown + ": " + stop->problem);
    if (stop && stop->status == WalkStatus::unreadable)
        return report(STATUS_FILE, container.shown + ": " + stop_line(*stop));
    if (!o.entry && stop)
        return report(STATUS_REFUSED, container.shown + ": " + stop_line(*stop) + "; --entry N renders up to a sound entry");
    const size_t count = index.entries();
    const size_t last = o.entry ? static_cast<size_t>(*o.entry) : count;
    if (last > count) return report(STATUS_USAGE, "render: " + asked_for_line(last, count, stop.has_value()));

    ScreenPlayer player(index);
    std::optional<std::vector<Rgb>> mag_colours;
    if (mag && !o.palette) {
        int status = STATUS_OK;
        mag_colours = mag_file_colours(*mag, status, error);
        if (!mag_colours) return report(status, error);
    }
    if (auto wrong = player.choose_colours(o.palette ? std::optional<size_t>(*o.palette) : std::nullopt, mag_colours))
        return report(STATUS_USAGE, "render: " + *wrong);

    // Every file this render will write, checked against its inputs before anything is written.
    std::vector<std::string> outputs;
    const size_t frames = index.images_up_to(last);
    if (!o.all_dir.empty())
        for (size_t frame = 1; frame <= frames; ++frame) outputs.push_back(frame_path(o.all_dir, frame));
    if (!o.out.empty()) outputs.push_back(o.out);
    std::vector<std::string> inputs{container.open};
    if (mag) inputs.push_back(mag->open);
    for (const std::string& output : outputs)
        if (auto input = overwritten_input(output, inputs))
            return report(STATUS_USAGE, "render: " + output + " is the input " + *input + "; it is not written over");

    if (!o.all_dir.empty() && !make_directory(o.all_dir, error))
        return report(STATUS_FILE, o.all_dir + ": cannot make the frame directory: " + error);

    const ScreenScale shown{o.scale, o.aspect};
    auto write = [&](const std::string& path) {
        IndexedImage picture = player.picture();
        if (o.aspect) picture = crop_picture(picture, 0, 0, picture.width, shown.lines());
        return write_png16(path, picture, error, shown.scale, shown.scale_y());
    };
    size_t frame = 0;
    if (o.all_dir.empty()) player.seek(last);  // no frame wanted on the way: palettes are passed over
    while (player.index() < last && player.next()) {
        if (!is_image_entry(player.type()) || o.all_dir.empty()) continue;
        std::string path = frame_path(o.all_dir, ++frame);
        if (!write(path)) return report(STATUS_FILE, path + ": cannot write: " + error);
    }
    // Only a damaged image entry stops the replay: the walk was found sound up to `last` above.
    if (const auto& fault = player.fault(); fault && fault->walk == WalkStatus::ok)
        return report(STATUS_REFUSED, container.shown + ": " + fault_line(*fault));
    if (!o.out.empty() && !write(o.out)) return report(STATUS_FILE, o.out + ": cannot write: " + error);
    if (!o.all_dir.empty())
        std::printf("%s: %zu frame%s written\n", escape_controls(o.all_dir).c_str(), frame, frame == 1 ? "" : "s");
    return STATUS_OK;
}

}  // namespace planox::tools
