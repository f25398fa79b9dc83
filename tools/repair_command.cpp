// zr7 repair: cuts off the partial entry that an append which did not finish left at the end.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/file_name.h"
#include "container/append_entry.h"
#include "container/entry_cursor.h"
#include "inspect/walk_fault.h"
#include "tools/commands.h"
#include "tools/tool_names.h"
#include "tools/tool_status.h"

namespace planox::tools {

namespace {

constexpr char HELP[] =
    "usage: zr7 repair FILE\n"
    "Cuts off a partial tail: an entry cut short at the end of the container, left by an append that\n"
    "did not finish (a killed run, a power loss). No such entry was ever reported as written. Works\n"
    "under the lock planox appends under, says what it removes before removing it, and flushes the\n"
    "file to the disk. Nothing else is changed: a container damaged otherwise (not ZR7, a header cut\n"
    "short, an unknown entry type) is refused with exit status 1. Exit status 0 when the container\n"
    "ends with a whole entry afterwards; 3 when it cannot be read or written.\n";

}  // namespace

int repair_command(const Arguments& args) {
    if (wants_help(args)) {
        std::fputs(HELP, stdout);
        return STATUS_OK;
    }
    if (args.size() != 1 || (!args[0].empty() && args[0][0] == '-'))
        return report(STATUS_USAGE, "repair: usage: zr7 repair FILE");
    const InputName name = input_name(args[0], CONTAINER_EXTENSION);
    const std::string& path = name.shown;
    FileHandle file(name.open, O_RDWR | O_NONBLOCK);
    struct stat info{};
    if (!file.is_open()) return report(STATUS_FILE, path + ": cannot open for writing: " + std::strerror(errno));
    if (::fstat(file.fd(), &info) != 0 || !S_ISREG(info.st_mode))
        return report(STATUS_FILE, path + ": cannot open for writing: not a regular file");
    ::fcntl(file.fd(), F_SETFL, ::fcntl(file.fd(), F_GETFL) & ~O_NONBLOCK);

    lock_file(file.fd(), LOCK_EX);  // released when the file is closed
    if (::fstat(file.fd(), &info) != 0) return report(STATUS_FILE, path + ": " + std::strerror(errno));
    const uint64_t size = static_cast<uint64_t>(info.st_size);
    std::vector<uint8_t> header(std::min<uint64_t>(size, HEADER_BYTES));
    if (::pread(file.fd(), header.data(), header.size(), 0) != static_cast<ssize_t>(header.size()))
        return report(STATUS_FILE, path + ": cannot read its header");
    const WalkStatus header_status = walk_container(header).status;
    if (header_status == WalkStatus::not_zr7 || header_status == WalkStatus::short_header)
        return report(STATUS_REFUSED, path + ": " + walk_fault_text(header_status, {}, 0, size) + "; nothing changed");

    EntryCursor cursor(file.fd(), HEADER_BYTES, size, false);
    ContainerEntry entry;
    size_t entries = 0;
    while (cursor.next(entry)) ++entries;
    const std::string where = "entry " + std::to_string(entries + 1) + " at offset " + std::to_string(cursor.offset());
    switch (cursor.status()) {
    case WalkStatus::ok:
        std::printf("%s: ends with a whole entry, nothing to cut: %s, %llu bytes\n", path.c_str(),
                    counted(entries, "entry", "entries").c_str(), static_cast<unsigned long long>(size));
        return STATUS_OK;
    case WalkStatus::truncated: break;
    case WalkStatus::unreadable: return report(STATUS_FILE, path + ": cannot read at offset " + std::to_string(cursor.offset()));
    default:
        return report(STATUS_REFUSED, path + ": " + where + ": " + cursor_fault_text(cursor, size) +
                                          "; that is no partial tail, nothing changed");
    }
    const uint64_t whole_end = cursor.offset();
    std::printf("%s: %s: %s; removing this partial tail of %llu bytes\n", path.c_str(), where.c_str(),
                cursor_fault_text(cursor, size).c_str(), static_cast<unsigned long long>(size - whole_end));
    std::fflush(stdout);
    if (::ftruncate(file.fd(), static_cast<off_t>(whole_end)) != 0 || ::fdatasync(file.fd()) != 0)
        return report(STATUS_FILE, path + ": cannot cut it off: " + std::strerror(errno));
    std::printf("%s: repaired: %s, %llu bytes\n", path.c_str(), counted(entries, "entry", "entries").c_str(),
                static_cast<unsigned long long>(whole_end));
    return STATUS_OK;
}

}  // namespace planox::tools
