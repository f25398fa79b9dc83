#include "mag/mag_reader.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include "common/block_io.h"
#include "common/byte_io.h"
#include "common/console.h"
#include "common/file_handle.h"
#include "common/messages.h"
#include "mag/mag_decoder.h"
#include "mag/load_memo.h"

namespace planox {

namespace {

constexpr size_t MAG_HEADER_FIELD_BYTES = 32;  // the fields before the palette

// The whole of one file in one block, or the result that says why not.
struct FileBlock {
    Result result = RESULT_OK;
    std::unique_ptr<uint8_t[]> data;
    size_t size = 0;
};

FileBlock read_whole_file(const std::string& name) {
    FileBlock block;
    FileHandle file(name, O_RDONLY);
    // Only a regular file can be sized and read as one block; a directory, pipe or device name
    // is one that cannot be opened as a MAG file, as on the platform the format comes from.
    struct stat info{};
    if (!file.is_open() || ::fstat(file.fd(), &info) != 0 || !S_ISREG(info.st_mode)) {
        write_err(format_text(msg::CANNOT_OPEN_SOURCE, name.c_str()));
        block.result = RESULT_FILE;
        return block;
    }
    off_t end = ::lseek(file.fd(), 0, SEEK_END);
    // A block is counted in 32 bits; a larger file cannot be held, as when memory runs out.
    if (end < 0 || static_cast<uint64_t>(end) > UINT32_MAX) {
        write_err(msg::MEMORY_SHORT);
        block.result = RESULT_MEMORY;
        return block;
    }
    block.size = static_cast<size_t>(end);
    block.data.reset(new (std::nothrow) uint8_t[std::max<size_t>(block.size, 1)]);
    if (!block.data) {
        write_err(msg::MEMORY_SHORT);
        block.result = RESULT_MEMORY;
        return block;
    }
    // A file that cannot be read whole is refused like a damaged one rather than decoded from
    // whatever the block held before.
    if (::lseek(file.fd(), 0, SEEK_SET) != 0 ||
        read_block(file.fd(), block.data.get(), static_cast<uint32_t>(block.size)) != static_cast<int64_t>(block.size)) {
        write_err(format_text(msg::NOT_A_16_COLOUR_MAG, name.c_str()));
        block.result = RESULT_BAD_MAG;
    }
    return block;
}

// Decodes one file, read whole, onto `image`. Prints the refusal of a file that is not a MAG file
// this reader can decode.
Result decode_file(WorkingImage image, const FileBlock& block, const std::string& name, int layer) {
    std::span<const uint8_t> file(block.data.get(), block.size);
    bool signed_as_mag = file.size() >= MAG_SIGNATURE_BYTES &&
                         std::memcmp(file.data(), MAG_SIGNATURE, MAG_SIGNATURE_BYTES) == 0;
    if (!signed_as_mag || decode_mag(image, file, layer) != MagDecode::decoded) {
        write_err(format_text(msg::NOT_A_16_COLOUR_MAG, name.c_str()));
        return RESULT_BAD_MAG;
    }
    return RESULT_OK;
}

std::span<const uint8_t> bytes(const FileBlock& block) { return {block.data.get(), block.size}; }

}  // namespace

std::optional<MagHeader> parse_mag_header(std::span<const uint8_t> file) {
    // The header starts at the first zero byte, at position 32,766 at the latest.
    size_t searched = std::min<size_t>(file.size(), MAG_HEADER_SEARCH_LIMIT);
    const void* zero = searched ? std::memchr(file.data(), 0, searched) : nullptr;
    if (!zero) return std::nullopt;

    MagHeader h;
    h.header_pos = static_cast<uint32_t>(static_cast<const uint8_t*>(zero) - file.data());
    if (file.size() - h.header_pos < MAG_HEADER_FIELD_BYTES) return std::nullopt;

    //  0 mark  1 machine  2 flags  3 mode  4 x_start  6 y_start  8 x_end  10 y_end
    // 12 flag A offset  16 flag B offset  20 flag B size  24 pixel offset  28 pixel size
    ByteReader r(file, h.header_pos);
    r.skip(3);
    h.mode = r.u8();
    h.x_start = r.u16le();
    h.y_start = r.u16le();
    h.x_end = r.u16le();
    h.y_end = r.u16le();
    h.flag_a_offset = r.u32le();
    h.flag_b_offset = r.u32le();
    r.skip(4);
    h.pixel_offset = r.u32le();
    if (r.failed()) return std::nullopt;

    if (h.mode & MAG_MODE_REJECTED_BITS) return std::nullopt;
    uint32_t x_start = std::min(h.x_start, h.x_end);
    uint32_t x_end = std::max(h.x_start, h.x_end);
    if (((x_end | 7) + 1) / 8 - x_start / 8 > MAG_MAX_CELLS_PER_LINE) return std::nullopt;
    return h;
}

Result load_mag(WorkingImage image, const std::string& first_name, const std::string& second_name, LoadMemo* memo) {
    // The image is cleared before a file is decoded onto it and before any failure is returned; a
    // load the memo holds overwrites it whole, and in a batch that is most loads.
    auto clear = [&] { std::fill(image.begin(), image.end(), uint8_t{0}); };
    FileBlock first = read_whole_file(first_name);
    if (first.result != RESULT_OK) {
        clear();
        return first.result;
    }
    auto decode_first = [&] {
        clear();
        return decode_file(image, first, first_name, 0);
    };
    // A first file the memo has seen decodes, so its decoding can wait until the memo has been
    // asked for the whole load; a refusal is still found before the second file is opened.
    const bool first_known = memo && memo->knows_first(bytes(first));
    if (!first_known)
        if (Result r = decode_first(); r != RESULT_OK) return r;
    FileBlock second;
    if (!second_name.empty()) {
        second = read_whole_file(second_name);
        if (second.result != RESULT_OK) {
            if (first_known) clear();
            return second.result;
        }
    }
    if (const uint8_t* kept = memo ? memo->find(bytes(first), bytes(second)) : nullptr) {
        std::copy_n(kept, IMAGE_BYTES, image.begin());
        return RESULT_OK;
    }
    if (first_known)
        if (Result r = decode_first(); r != RESULT_OK) return r;
    if (!second_name.empty())
        if (Result r = decode_file(image, second, second_name, 1); r != RESULT_OK) return r;
    packed_to_planar(image);
    if (memo) memo->keep(bytes(first), bytes(second), image);
    return RESULT_OK;
}

}  // namespace planox
