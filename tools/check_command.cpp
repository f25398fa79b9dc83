// zr7 check: is the container readable to its end, with every image stream whole?
#include <cstdio>
#include <string>
#include <vector>

#include "common/file_name.h"
#include "container/container_file.h"
#include "tools/commands.h"
#include "tools/container_scan.h"
#include "tools/file_bytes.h"
#include "tools/tool_names.h"
#include "tools/tool_status.h"

namespace planox::tools {

namespace {

constexpr char HELP[] =
    "usage: zr7 check FILE\n"
    "Walks every entry of the container and replays every image stream. Exit status 0 when the\n"
    "container is intact; otherwise the index and offset of the first damaged or truncated entry\n"
    "and what is wrong with it, and exit status 1.\n";

std::string counted(size_t n, const char* one, const char* many) { return std::to_string(n) + " " + (n == 1 ? one : many); }

}  // namespace

int check_command(const Arguments& args) {
    if (wants_help(args)) {
        std::fputs(HELP, stdout);
        return STATUS_OK;
    }
    if (args.size() != 1 || (!args[0].empty() && args[0][0] == '-'))
        return report(STATUS_USAGE, "check: usage: zr7 check FILE");
    const InputName name = input_name(args[0], CONTAINER_EXTENSION);
    const std::string& path = name.shown;
    std::string error;
    auto file = read_file_bytes(name.open, error);
    if (!file) return report(STATUS_FILE, path + ": cannot read: " + error);

    ContainerWalk walk = walk_container(*file);
    if (walk.status == WalkStatus::not_zr7 || walk.status == WalkStatus::short_header)
        return report(STATUS_REFUSED, path + ": " + walk_fault_text(walk, *file));

    std::vector<uint8_t> screen(IMAGE_BYTES, 0);
    size_t images = 0;
    for (size_t i = 0; i < walk.entries.size(); ++i) {
        const ContainerEntry& e = walk.entries[i];
        if (!is_image_entry(e.type)) continue;
        ++images;
        if (auto problem = replay_image_entry(e, WorkingImage(screen.data(), IMAGE_BYTES)))
            return report(STATUS_REFUSED, path + ": entry " + std::to_string(i + 1) + " at offset " +
                                              std::to_string(e.offset) + ": " + *problem);
    }
    if (walk.status != WalkStatus::ok)
        return report(STATUS_REFUSED, path + ": entry " + std::to_string(walk.entries.size() + 1) + " at offset " +
                                          std::to_string(walk.fault_offset) + ": " + walk_fault_text(walk, *file));
    std::printf("%s: intact, %s (%s, %s), %zu bytes\n", path.c_str(), counted(walk.entries.size(), "entry", "entries").c_str(),
                counted(images, "image", "images").c_str(), counted(walk.entries.size() - images, "palette", "palettes").c_str(),
                file->size());
    return STATUS_OK;
}

}  // namespace planox::tools
