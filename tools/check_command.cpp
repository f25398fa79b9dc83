// zr7 check: is the container readable to its end, with every image stream whole?
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "common/file_name.h"
#include "common/text_encoding.h"
#include "container/append_intent.h"
#include "container/container_file.h"
#include "tools/commands.h"
#include "tools/container_scan.h"
#include "tools/tool_names.h"
#include "tools/tool_status.h"

namespace planox::tools {

namespace {

constexpr char HELP[] =
    "usage: zr7 check FILE\n"
    "Walks every entry of the container and replays every image stream. Exit status 0 when the\n"
    "container is intact; otherwise the index and offset of the first damaged or truncated entry\n"
    "and what is wrong with it, and exit status 1. An entry cut short at the end is a partial tail\n"
    "when the record planox keeps of each append shows an append that did not finish left it; zr7\n"
    "repair FILE cuts it off. Any other fault is damage, and planox appends nothing after it.\n";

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
    ContainerSource source;
    if (int status = open_container_source(path, source); status != STATUS_OK) return status;
    if (source.status != WalkStatus::ok)
        return report(STATUS_REFUSED, path + ": " + walk_fault_text(source.status, {}, 0, source.size));

    std::vector<uint8_t> screen(IMAGE_BYTES, 0);
    size_t entries = 0, images = 0;
    EntryCursor cursor = source.entries(true);
    ContainerEntry e;
    while (cursor.next(e)) {
        ++entries;
        if (!is_image_entry(e.type)) continue;
        ++images;
        if (auto problem = replay_image_entry(e, WorkingImage(screen.data(), IMAGE_BYTES)))
            return report(STATUS_REFUSED, path + ": entry " + std::to_string(entries) + " at offset " +
                                              std::to_string(e.offset) + ": " + *problem);
    }
    if (cursor.status() == WalkStatus::unreadable)
        return report(STATUS_FILE, path + ": cannot read at offset " + std::to_string(cursor.offset()));
    if (cursor.status() != WalkStatus::ok) {
        struct stat info{};
        const bool unfinished = ::fstat(source.file.fd(), &info) == 0 &&
                                unfinished_append(source.file.fd(), static_cast<uint64_t>(info.st_ino),
                                                  cursor.offset(), source.size);
        return report(STATUS_REFUSED, path + ": entry " + std::to_string(entries + 1) + " at offset " +
                                          std::to_string(cursor.offset()) + ": " +
                                          cursor_fault_text(cursor, source.size) + fault_hint(unfinished));
    }
    std::printf("%s: intact, %s (%s, %s), %llu bytes\n", escape_controls(path).c_str(),
                counted(entries, "entry", "entries").c_str(),
                counted(images, "image", "images").c_str(), counted(entries - images, "palette", "palettes").c_str(),
                static_cast<unsigned long long>(source.size));
    return STATUS_OK;
}

}  // namespace planox::tools
