// MAG input: any bytes as one MAG file, or as a pair of files decoded one over the other.
//
//   byte 0: 0 = one file; 1..255 = a pair, the first file taking that many 256ths of the rest
//   bytes 1..: the file (or both files back to back)
//
// Each file is decoded from its own heap copy of exactly its size, so a read past its end is seen
// by AddressSanitizer even where the next file's bytes follow. The same bytes then go through
// load_mag (from an in-memory file), which must agree with the in-process decode.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "mag/mag_decoder.h"
#include "mag/mag_reader.h"

namespace {

using namespace planox;

// A file that lives in memory only, named through /proc/self/fd so load_mag can open it.
class MemoryFile {
public:
    MemoryFile() : fd_(memfd_create("fuzz_mag", 0)) {}
    ~MemoryFile() {
        if (fd_ >= 0) close(fd_);
    }
    bool fill(const std::vector<uint8_t>& bytes) {
        if (fd_ < 0 || ftruncate(fd_, 0) != 0 || lseek(fd_, 0, SEEK_SET) != 0) return false;
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }
    std::string name() const { return "/proc/self/fd/" + std::to_string(fd_); }

private:
    int fd_;
};

bool signed_as_mag(const std::vector<uint8_t>& file) {
    return file.size() >= MAG_SIGNATURE_BYTES && std::memcmp(file.data(), MAG_SIGNATURE, MAG_SIGNATURE_BYTES) == 0;
}

// The result load_mag must give for one file decoded on `image`, or RESULT_OK.
Result decode_as_loader(std::vector<uint8_t>& image, const std::vector<uint8_t>& file, int layer) {
    MagDecode outcome = decode_mag(WorkingImage(image.data(), IMAGE_BYTES), file, layer);
    // Rejection comes from the header alone, and a refused header is never decoded.
    if ((outcome == MagDecode::rejected) != !parse_mag_header(file).has_value()) __builtin_trap();
    return signed_as_mag(file) && outcome == MagDecode::decoded ? RESULT_OK : RESULT_BAD_MAG;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // load_mag reports refusals on standard error; the fuzzer's own report stays visible.
    std::freopen("/dev/null", "w", stdout);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t rest = size - 1;
    const size_t first_size = data[0] == 0 ? rest : rest * data[0] / 256;
    std::vector<uint8_t> first(data + 1, data + 1 + first_size);
    std::vector<uint8_t> second;
    if (data[0] != 0) second.assign(data + 1 + first_size, data + size);

    static std::vector<uint8_t> image(IMAGE_BYTES);
    std::fill(image.begin(), image.end(), uint8_t{0});
    Result want = decode_as_loader(image, first, 0);
    if (want == RESULT_OK && data[0] != 0) want = decode_as_loader(image, second, 1);
    if (want == RESULT_OK) packed_to_planar(WorkingImage(image.data(), IMAGE_BYTES));

    // The loader reads the same bytes from files and must come to the same result and picture.
    static MemoryFile first_file, second_file;
    if (!first_file.fill(first) || !second_file.fill(second)) return 0;
    static std::vector<uint8_t> loaded(IMAGE_BYTES);
    Result got = load_mag(WorkingImage(loaded.data(), IMAGE_BYTES), first_file.name(),
                          data[0] != 0 ? second_file.name() : std::string());
    if (got != want) __builtin_trap();
    if (got == RESULT_OK && loaded != image) __builtin_trap();
    return 0;
}
