#include "container/append_intent.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>
#include <sys/xattr.h>
#include <unistd.h>

namespace planox {

namespace {

// user.planox.append.<12 hex digits, random for each process>
constexpr std::string_view RECORD_PREFIX = "user.planox.append.";
constexpr size_t RUN_TOKEN_BYTES = 6;

// The page's in-memory file system keeps no extended attributes; none of its runs dies part-way.
#ifdef __EMSCRIPTEN__
int set_attribute(int, const char*, const void*, size_t) { return errno = ENOTSUP, -1; }
ssize_t get_attribute(int, const char*, void*, size_t) { return errno = ENOTSUP, -1; }
ssize_t list_attributes(int, char*, size_t) { return errno = ENOTSUP, -1; }
int remove_attribute(int, const char*) { return errno = ENOTSUP, -1; }
#else
int set_attribute(int fd, const char* name, const void* value, size_t size) {
    return ::fsetxattr(fd, name, value, size, 0);
}
ssize_t get_attribute(int fd, const char* name, void* value, size_t size) { return ::fgetxattr(fd, name, value, size); }
ssize_t list_attributes(int fd, char* list, size_t size) { return ::flistxattr(fd, list, size); }
int remove_attribute(int fd, const char* name) { return ::fremovexattr(fd, name); }
#endif

const std::string& own_record_name() {
    static const std::string name = [] {
        std::array<uint8_t, RUN_TOKEN_BYTES> token{};
        if (::getentropy(token.data(), token.size()) != 0) {
            const auto pid = static_cast<uint64_t>(::getpid());
            for (size_t i = 0; i < token.size(); ++i) token[i] = static_cast<uint8_t>(pid >> (8 * i));
        }
        std::string text(RECORD_PREFIX);
        for (uint8_t b : token) {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02x", b);
            text += hex;
        }
        return text;
    }();
    return name;
}

bool set_record(int fd, const AppendRecord& record) {
    const std::vector<uint8_t> value = encode_append_record(record);
    return set_attribute(fd, own_record_name().c_str(), value.data(), value.size()) == 0;
}

// The names of the append records on the file.
std::vector<std::string> record_names(int fd) {
    std::vector<std::string> names;
    const ssize_t length = list_attributes(fd, nullptr, 0);
    if (length <= 0) return names;
    std::vector<char> list(static_cast<size_t>(length));
    const ssize_t got = list_attributes(fd, list.data(), list.size());
    for (ssize_t at = 0; at < got;) {
        const std::string name(list.data() + at);
        at += static_cast<ssize_t>(name.size()) + 1;
        if (name.rfind(RECORD_PREFIX, 0) == 0) names.push_back(name);
    }
    return names;
}

}  // namespace

bool write_append_record(int fd, const AppendRecord& record) { return set_record(fd, record); }

void drop_append_record(int fd) { remove_attribute(fd, own_record_name().c_str()); }

std::vector<AppendRecord> read_append_records(int fd) {
    std::vector<AppendRecord> records;
    std::array<uint8_t, APPEND_RECORD_MAX_BYTES> value{};
    for (const std::string& name : record_names(fd)) {
        const ssize_t got = get_attribute(fd, name.c_str(), value.data(), value.size());
        if (got < 0) continue;  // taken off meanwhile, or too long to be one of ours
        if (auto record = decode_append_record(std::span<const uint8_t>(value.data(), static_cast<size_t>(got))))
            records.push_back(*record);
    }
    return records;
}

void remove_append_records(int fd) {
    for (const std::string& name : record_names(fd)) remove_attribute(fd, name.c_str());
}

bool unfinished_append(int fd, uint64_t inode, uint64_t fault_at, uint64_t size) {
    if (fault_at >= size) return false;
    const std::vector<AppendRecord> records = read_append_records(fd);
    if (records.empty()) return false;
    std::array<uint8_t, APPEND_RECORD_FIRST_BYTES> tail{};
    const size_t wanted = static_cast<size_t>(std::min<uint64_t>(size - fault_at, tail.size()));
    ssize_t got;
    do got = ::pread(fd, tail.data(), wanted, static_cast<off_t>(fault_at));
    while (got < 0 && errno == EINTR);
    if (got < 0) return false;
    const std::span<const uint8_t> read(tail.data(), static_cast<size_t>(got));
    for (const AppendRecord& record : records)
        if (record_accounts_for(record, inode, fault_at, size, read)) return true;
    return false;
}

}  // namespace planox
