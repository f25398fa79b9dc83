// MAG input: any bytes as one MAG file, or as a pair of files decoded one over the other.
//
//   byte 0: 0 = one file; 1..255 = a pair, the first file taking that many 256ths of the rest
//   bytes 1..: the file (or both files back to back)
//
// Each file is decoded from its own heap copy of exactly its size, so a read past its end is seen
// by AddressSanitizer even where the next file's bytes follow. The load's reason must be the one
// the header and the signature give, and a refused first file must leave the second unread.
#include <cstdint>
#include <cstring>
#include <vector>

#include "mag/mag_reader.h"

namespace {

using namespace planox;

// The fault the load must report for `file` when the header or the signature refuses it.
MagStatus expected_refusal(const std::vector<uint8_t>& file) {
    if (!has_mag_signature(file)) return MagStatus::no_signature;
    return parse_mag_header(file).fault;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t rest = size - 1;
    const size_t first_size = data[0] == 0 ? rest : rest * data[0] / 256;
    const std::vector<uint8_t> first(data + 1, data + 1 + first_size);
    std::vector<uint8_t> second;
    if (data[0] != 0) second.assign(data + 1 + first_size, data + size);

    static std::vector<uint8_t> image(IMAGE_BYTES);
    std::optional<std::span<const uint8_t>> pair;
    if (data[0] != 0) pair = second;
    const MagLoad load = load_mag_bytes(WorkingImage(image.data(), IMAGE_BYTES), first, pair);

    if (load.fault == MagStatus::ok) {
        if (expected_refusal(first) != MagStatus::ok) __builtin_trap();
        if (pair && expected_refusal(second) != MagStatus::ok) __builtin_trap();
        return 0;
    }
    if (load.file != 0 && load.file != 1) __builtin_trap();
    if (load.file == 1 && (!pair || expected_refusal(first) != MagStatus::ok)) __builtin_trap();
    const MagStatus refusal = expected_refusal(load.file == 0 ? first : second);
    // Damage shows only while decoding: the signature and the header must have passed.
    if (load.fault == MagStatus::damaged ? refusal != MagStatus::ok : load.fault != refusal) __builtin_trap();
    return 0;
}
