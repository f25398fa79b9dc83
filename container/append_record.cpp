#include "container/append_record.h"

#include <algorithm>
#include <cstring>

#include "common/byte_io.h"

namespace planox {

namespace {

constexpr char RECORD_MAGIC[] = "ZR7A";
constexpr size_t RECORD_MAGIC_BYTES = 4;

void append_u64le(std::vector<uint8_t>& out, uint64_t v) {
    append_u32le(out, static_cast<uint32_t>(v));
    append_u32le(out, static_cast<uint32_t>(v >> 32));
}

uint64_t read_u64le(ByteReader& in) {
    const uint64_t low = in.u32le();
    return low | static_cast<uint64_t>(in.u32le()) << 32;
}

}  // namespace

std::vector<uint8_t> encode_append_record(const AppendRecord& record) {
    std::vector<uint8_t> out(RECORD_MAGIC, RECORD_MAGIC + RECORD_MAGIC_BYTES);
    append_u64le(out, record.inode);
    append_u64le(out, record.offset);
    append_u32le(out, record.length);
    const size_t count = std::min(record.first_count, record.first.size());
    out.push_back(static_cast<uint8_t>(count));
    out.insert(out.end(), record.first.begin(), record.first.begin() + static_cast<long>(count));
    return out;
}

std::optional<AppendRecord> decode_append_record(std::span<const uint8_t> bytes) {
    ByteReader in(bytes);
    std::span<const uint8_t> magic = in.bytes(RECORD_MAGIC_BYTES);
    if (magic.empty() || std::memcmp(magic.data(), RECORD_MAGIC, RECORD_MAGIC_BYTES) != 0) return std::nullopt;
    AppendRecord record;
    record.inode = read_u64le(in);
    record.offset = read_u64le(in);
    record.length = in.u32le();
    record.first_count = in.u8();
    std::span<const uint8_t> first = in.bytes(record.first_count);
    if (in.failed() || !in.at_end() || record.first_count > record.first.size()) return std::nullopt;
    std::copy(first.begin(), first.end(), record.first.begin());
    return record;
}

bool record_accounts_for(const AppendRecord& record, uint64_t inode, uint64_t fault_at, uint64_t size,
                         std::span<const uint8_t> tail) {
    if (record.inode != inode || record.offset != fault_at) return false;
    if (size <= fault_at || size - fault_at >= record.length) return false;
    const size_t compared = static_cast<size_t>(std::min<uint64_t>(size - fault_at, record.first_count));
    return tail.size() >= compared && std::equal(tail.begin(), tail.begin() + static_cast<long>(compared),
                                                  record.first.begin());
}

}  // namespace planox
