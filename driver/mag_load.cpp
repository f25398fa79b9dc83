#include "driver/mag_load.h"

#include <algorithm>
#include <fcntl.h>
#include <memory>
#include <new>
#include <span>
#include <sys/stat.h>
#include <unistd.h>

#include "common/block_io.h"
#include "common/console.h"
#include "common/file_handle.h"
#include "common/input_file.h"
#include "common/messages.h"
#include "mag/load_memo.h"
#include "mag/mag_decoder.h"
#include "mag/mag_reader.h"

namespace planox {

namespace {

// The whole of one file in one block, or the result that says why not (its message written).
struct FileBlock {
    Result result = RESULT_OK;
    std::unique_ptr<uint8_t[]> data;
    size_t size = 0;

    std::span<const uint8_t> bytes() const { return {data.get(), size}; }
};

Result refuse_mag(const std::string& name) {
    write_err(format_message(msg::NOT_A_16_COLOUR_MAG, Name{name}));
    return RESULT_BAD_MAG;
}

FileBlock read_whole_file(const std::string& name) {
    FileBlock block;
    FileHandle file = open_input(name);
    // Only a regular file can be sized and read as one block: a directory, pipe or device is a
    // name that cannot be opened as a MAG file.
    struct stat info{};
    if (!file.is_open() || ::fstat(file.fd(), &info) != 0 || !S_ISREG(info.st_mode)) {
        write_err(format_message(msg::CANNOT_OPEN_SOURCE, Name{name}));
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
        read_block(file.fd(), block.data.get(), static_cast<uint32_t>(block.size)) != static_cast<int64_t>(block.size))
        block.result = refuse_mag(name);
    return block;
}

}  // namespace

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
        return decode_mag_file(image, first.bytes(), 0) == MagFault::none ? RESULT_OK : refuse_mag(first_name);
    };
    // A first file the memo has seen decodes, so its decoding can wait until the memo has been
    // asked for the whole load; a refusal is still found before the second file is opened.
    const bool first_known = memo && memo->knows_first(first.bytes());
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
    if (const uint8_t* kept = memo ? memo->find(first.bytes(), second.bytes()) : nullptr) {
        std::copy_n(kept, IMAGE_BYTES, image.begin());
        return RESULT_OK;
    }
    if (first_known)
        if (Result r = decode_first(); r != RESULT_OK) return r;
    if (!second_name.empty() && decode_mag_file(image, second.bytes(), 1) != MagFault::none) return refuse_mag(second_name);
    packed_to_planar(image);
    if (memo) memo->keep(first.bytes(), second.bytes(), image);
    return RESULT_OK;
}

}  // namespace planox
