#include "container/container_file.h"

#include <array>
#include <algorithm>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <optional>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/block_io.h"
#include "common/byte_io.h"
#include "common/console.h"
#include "common/messages.h"
#include "common/name_case.h"
#include "common/text_encoding.h"
#include "common/name_field.h"
#include "container/append_lock.h"

namespace planox {

namespace {

inline constexpr mode_t NEW_FILE_MODE = 0666;  // before the umask: an ordinary file
inline constexpr char SCRATCH_NAME[] = ".zr7-new.%ld.%u";
inline constexpr int SCRATCH_ATTEMPTS = 100;

using Header = std::array<uint8_t, HEADER_BYTES>;

// The author of a new container: KTBUSR, else USER (set but empty counts), else typed. The
// header is read as Shift-JIS, so a UTF-8 name goes in as its Shift-JIS form; a typed one that has
// none is asked for again.
std::string author_name(const std::string& container_name) {
    const char* value = std::getenv("KTBUSR");
    if (value == nullptr) value = std::getenv("USER");
    std::string name;
    if (value != nullptr) {
        name = name_in_sjis(value);
    } else {
        std::optional<std::string> typed;
        for (;;) {
            write_err(format_message(msg::AUTHOR_PROMPT, Name{container_name}));
            if ((typed = read_sjis_line())) break;
            write_err(msg::AUTHOR_NOT_IN_SJIS);
        }
        name = *typed;
        name.resize(std::min(name.size(), std::strlen(name.c_str())));  // a typed NUL ends the name
    }
    // Cut after 31 bytes even inside a double-byte character: byte 39 of the header stays zero.
    if (name.size() > AUTHOR_MAX_BYTES) name.resize(AUTHOR_MAX_BYTES);
    return name;
}

//   0 "ZR7"   3 five zero bytes   8 author, zero-padded to 32 bytes (the last always zero)
Header build_header(const std::string& author) {
    Header header{};
    std::memcpy(header.data(), ZR7_MAGIC, ZR7_MAGIC_BYTES);
    std::memcpy(header.data() + AUTHOR_OFFSET, author.data(), author.size());
    return header;
}

Result refuse(const char* message, const std::string& container_name) {
    write_err(format_message(message, Name{container_name}));
    return RESULT_FILE;
}

// The directory part of a name, up to and including its last "/" (empty for a bare name).
std::string directory_of(const std::string& name) {
    size_t slash = name.rfind('/');
    return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

// A new empty file beside the container, in which its header is built before the container
// name is given to it. Hidden, and named after this process so that parallel runs never meet.
int create_scratch(const std::string& container_name, std::string& scratch_name) {
    static unsigned serial = 0;
    const std::string directory = directory_of(container_name);
    for (int attempt = 0; attempt < SCRATCH_ATTEMPTS; ++attempt) {
        scratch_name = directory + format_text(SCRATCH_NAME, static_cast<long>(::getpid()), serial++);
        int fd;
        do fd = ::open(scratch_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, NEW_FILE_MODE);
        while (fd < 0 && errno == EINTR);
        if (fd >= 0 || errno != EEXIST) return fd;  // EEXIST: left by a run that was killed
    }
    return -1;
}

bool write_header(int fd, const Header& header) {
    bool whole = write_block(fd, header.data(), static_cast<uint32_t>(header.size())) ==
                 static_cast<int64_t>(header.size());
    return ::close(fd) == 0 && whole;
}

// The name could not be opened for reading: nothing of that name exists yet, or something that
// cannot be read does (a dangling link, a file without permission). The latter is never replaced.
bool name_exists(const std::string& name) {
    struct stat st{};
    return ::lstat(name.c_str(), &st) == 0;
}

// No hard links here (some removable-media file systems): create the name itself and write the
// header under an exclusive lock, which readers of the header wait for.
Result create_in_place(const std::string& container_name, const Header& header, bool& existed) {
    int fd = ::open(container_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, NEW_FILE_MODE);
    if (fd < 0) {
        existed = errno == EEXIST;
        return existed ? RESULT_OK : refuse(msg::CANNOT_OPEN_CONTAINER, container_name);
    }
    lock_file(fd, LOCK_EX);
    if (!write_header(fd, header)) {
        ::unlink(container_name.c_str());
        return refuse(msg::HEADER_NOT_WRITTEN, container_name);
    }
    return RESULT_OK;
}

// A new container appears whole or not at all: the header is written into a scratch file in the
// same directory, which is then linked to the container name. link() never replaces a name, so
// of several processes creating the same container at once exactly one succeeds; the others find
// a complete header under the name and use the file like any existing one (`existed`).
Result create_container(const std::string& container_name, bool& existed) {
    existed = false;
    std::string scratch;
    int fd = create_scratch(container_name, scratch);
    if (fd < 0) return refuse(msg::CANNOT_OPEN_CONTAINER, container_name);  // before any prompt

    std::string author = author_name(container_name);
    Header header = build_header(author);
    if (!write_header(fd, header)) {
        // A header cut short would be refused by every later job; nothing of it stays behind.
        ::unlink(scratch.c_str());
        return refuse(msg::HEADER_NOT_WRITTEN, container_name);
    }
    int linked = ::link(scratch.c_str(), container_name.c_str());
    int link_error = linked == 0 ? 0 : errno;
    ::unlink(scratch.c_str());

    Result result = RESULT_OK;
    if (link_error == EEXIST) {
        existed = true;
    } else if (link_error == EPERM || link_error == ENOSYS || link_error == EOPNOTSUPP || link_error == EMLINK) {
        // EMLINK for a scratch file of one link: a file system that keeps no links at all (the web
        // page's in-memory one).
        result = create_in_place(container_name, header, existed);
    } else if (link_error != 0) {
        result = refuse(msg::CANNOT_OPEN_CONTAINER, container_name);
    }
    if (result == RESULT_OK && !existed)
        write_out(format_message(msg::CONTAINER_CREATED, Name{container_name}, SjisText{author}));
    return result;
}

// An existing file is a container when it begins with "ZR7"; nothing else of it is looked at.
// The shared lock waits for a header still being written in place.
Result check_existing(const std::string& container_name, int fd) {
    lock_file(fd, LOCK_SH);
    Header header{};
    int64_t got = read_block(fd, header.data(), static_cast<uint32_t>(header.size()));
    ::close(fd);
    if (got < 0) return refuse(msg::CANNOT_OPEN_CONTAINER, container_name);  // e.g. a directory
    bool is_zr7 = got >= static_cast<int64_t>(ZR7_MAGIC_BYTES) &&
                  std::memcmp(header.data(), ZR7_MAGIC, ZR7_MAGIC_BYTES) == 0;
    return is_zr7 ? RESULT_OK : refuse(msg::NOT_A_ZR7_FILE, container_name);
}

int open_for_reading(const std::string& name) {
    int fd;
    do fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    return fd;
}

struct EntryLayout {
    bool has_reference;
    bool has_box;  // x1 y1 x2 y2, then N and N data bytes; without: the 48 palette bytes
};

// Indexed by the entry type byte.
constexpr std::array<EntryLayout, 5> ENTRY_LAYOUTS = {{
    {false, false},  // ENTRY_PALETTE
    {false, true},   // ENTRY_IMAGE
    {true, true},    // ENTRY_DIFFERENCE
    {false, true},   // ENTRY_IMAGE_FAST
    {true, true},    // ENTRY_DIFFERENCE_FAST
}};

}  // namespace

Result ensure_container(const std::string& container_name) {
    // An existing case variant (OUT.ZR7 for out.zr7) is the container; only without one is the
    // formed name created.
    const std::string open_name = name_to_open(container_name);
    int fd = open_for_reading(open_name);
    if (fd < 0 && name_exists(open_name)) {
        // Something that cannot be read, which is never replaced; or a container that another
        // run has made since the first try.
        fd = open_for_reading(open_name);
        if (fd < 0) return refuse(msg::CANNOT_OPEN_CONTAINER, container_name);
    }
    if (fd >= 0) return check_existing(container_name, fd);
    bool existed = false;
    Result result = create_container(container_name, existed);
    if (result != RESULT_OK || !existed) return result;
    // Another process created it meanwhile: check it like any file found under the name.
    fd = open_for_reading(container_name);
    if (fd < 0) return refuse(msg::CANNOT_OPEN_CONTAINER, container_name);
    return check_existing(container_name, fd);
}

ContainerWalk walk_container(std::span<const uint8_t> file) {
    ContainerWalk walk;
    if (file.size() < ZR7_MAGIC_BYTES || std::memcmp(file.data(), ZR7_MAGIC, ZR7_MAGIC_BYTES) != 0) {
        walk.status = WalkStatus::not_zr7;
        return walk;
    }
    if (file.size() < HEADER_BYTES) {
        walk.status = WalkStatus::short_header;
        return walk;
    }

    size_t offset = HEADER_BYTES;
    while (offset < file.size()) {
        ByteReader in(file, offset);
        ContainerEntry entry;
        entry.offset = offset;
        entry.type = in.u8();
        if (entry.type >= ENTRY_LAYOUTS.size()) {
            walk.status = WalkStatus::unknown_type;
            walk.fault_offset = offset;
            return walk;
        }
        const EntryLayout& layout = ENTRY_LAYOUTS[entry.type];
        entry.name = in.bytes(NAME_FIELD_BYTES);
        if (layout.has_reference) entry.reference = in.bytes(NAME_FIELD_BYTES);
        if (layout.has_box) {
            entry.x1 = in.u16le();
            entry.y1 = in.u16le();
            entry.x2 = in.u16le();
            entry.y2 = in.u16le();
            entry.data = in.bytes(in.u16le());
        } else {
            entry.data = in.bytes(PALETTE_BYTES);
        }
        if (in.failed()) {
            walk.status = WalkStatus::truncated;
            walk.fault_offset = offset;
            return walk;
        }
        entry.length = in.pos() - offset;
        walk.entries.push_back(entry);
        offset = in.pos();
    }
    return walk;
}

const char* walk_status_text(WalkStatus status) {
    switch (status) {
        case WalkStatus::ok: return "ok";
        case WalkStatus::not_zr7: return "not a ZR7 file";
        case WalkStatus::short_header: return "header shorter than 40 bytes";
        case WalkStatus::unknown_type: return "unknown entry type";
        case WalkStatus::truncated: return "entry cut short";
    }
    return "unknown status";
}

}  // namespace planox
