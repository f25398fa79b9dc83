#include "container/palette_entry.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/block_io.h"
#include "common/console.h"
#include "common/file_handle.h"
#include "common/messages.h"
#include "common/name_case.h"
#include "common/text_encoding.h"
#include "common/name_field.h"
#include "container/append_lock.h"
#include "mag/mag_reader.h"

namespace planox {

namespace {

constexpr char RGB_EXTENSION[] = ".rgb";
constexpr size_t MAG_BYTES_BEFORE_PALETTE = 28;  // header bytes 4..31, after the screen mode
constexpr int32_t FULL_PERCENT = 100;
constexpr int COLOURS = 16;
constexpr int MIX_GROUP = 4;  // colour k mixes colour k mod 4 of the first source with k div 4 of the second

// Byte-by-byte reading of a source with a small buffer; -1 at the end of the file or on an error.
class SourceReader {
public:
    explicit SourceReader(int fd) : fd_(fd) {}
    int next() {
        if (pos_ == end_) {
            ssize_t got;
            do got = ::read(fd_, buffer_, sizeof buffer_);
            while (got < 0 && errno == EINTR);
            if (got <= 0) return -1;
            pos_ = 0;
            end_ = static_cast<size_t>(got);
        }
        return buffer_[pos_++];
    }

private:
    int fd_;
    uint8_t buffer_[4096];
    size_t pos_ = 0, end_ = 0;
};

// The extension, from the last ".", in lower case: that is how the name is shown and stored.
void lower_extension(std::string& name) {
    size_t dot = name.rfind('.');
    if (dot == std::string::npos) return;
    for (size_t i = dot; i < name.size(); ++i)
        if (name[i] >= 'A' && name[i] <= 'Z') name[i] = static_cast<char>(name[i] - 'A' + 'a');
}

// A ".rgb" file: its first 48 bytes as they are. Bytes the file lacks stay 0.
void read_rgb(SourceReader& in, Palette& palette) {
    for (uint8_t& b : palette) {
        int c = in.next();
        if (c < 0) return;
        b = static_cast<uint8_t>(c);
    }
}

// A MAG header's palette: 16 x (green, red, blue), each level in the top 4 bits; stored as red,
// green, blue. The whole file is searched for the header start. False: not a 16-colour MAG.
bool read_mag_palette(SourceReader& in, Palette& palette) {
    uint8_t signature[MAG_SIGNATURE_BYTES] = {};
    size_t have = 0;
    for (; have < MAG_SIGNATURE_BYTES; ++have) {
        int c = in.next();
        if (c < 0) break;
        signature[have] = static_cast<uint8_t>(c);
    }
    int c;
    do c = in.next();
    while (c > 0);
    int mode = -1;
    if (c == 0 && in.next() >= 0 && in.next() >= 0) mode = in.next();
    if (have < MAG_SIGNATURE_BYTES || std::memcmp(signature, MAG_SIGNATURE, MAG_SIGNATURE_BYTES) != 0 || mode < 0 ||
        (mode & ~MAG_MODE_200_LINES) != 0)
        return false;
    for (size_t i = 0; i < MAG_BYTES_BEFORE_PALETTE; ++i) in.next();
    static constexpr size_t FILE_ORDER[3] = {1, 0, 2};  // green, red, blue into red, green, blue
    for (int k = 0; k < COLOURS; ++k)
        for (size_t component : FILE_ORDER) {
            int v = in.next();
            if (v < 0) return true;  // a palette cut short keeps 0 in what is missing
            palette[3 * k + component] = static_cast<uint8_t>(v >> 4);
        }
    return true;
}

// Step i of n runs from x towards y; the product and the quotient are 32-bit, the result 16-bit.
int16_t step_percent(int16_t x, int16_t y, int16_t n, int i) {
    if (n <= 0) return x;
    int32_t share = (static_cast<int32_t>(y) - x) * i / n;
    return static_cast<int16_t>(x + share);
}

// Each component is taken through a signed 16-bit sum before the division, as the mix always has
// been; nothing is clamped, and the low 8 bits are kept.
Palette mix_palettes(const Palette& a, const Palette& b, int16_t p) {
    Palette out{};
    for (int k = 0; k < COLOURS; ++k)
        for (int c = 0; c < 3; ++c) {
            int32_t sum = a[3 * (k % MIX_GROUP) + c] * int32_t{p} + b[3 * (k / MIX_GROUP) + c] * (FULL_PERCENT - p);
            int16_t wrapped = static_cast<int16_t>(static_cast<uint16_t>(sum));
            out[3 * k + c] = static_cast<uint8_t>(wrapped / FULL_PERCENT);
        }
    return out;
}

}  // namespace

Result read_palette(Palette& palette, const std::string& open_name, std::string& shown_name) {
    palette.fill(0);
    FileHandle file(name_to_open(open_name), O_RDONLY);
    // A directory opens on this platform but holds no bytes to read: it is no palette source.
    struct stat info{};
    if (!file.is_open() || ::fstat(file.fd(), &info) != 0 || S_ISDIR(info.st_mode)) {
        write_err(format_message(msg::CANNOT_OPEN_SOURCE, Name{shown_name}));
        return RESULT_FILE;
    }
    lower_extension(shown_name);
    SourceReader in(file.fd());
    size_t dot = shown_name.rfind('.');
    if (dot != std::string::npos && shown_name.compare(dot, std::string::npos, RGB_EXTENSION) == 0) {
        read_rgb(in, palette);
        return RESULT_OK;
    }
    if (!read_mag_palette(in, palette)) {
        write_err(format_message(msg::NOT_A_16_COLOUR_MAG_FILE, Name{shown_name}));
        return RESULT_FILE;
    }
    return RESULT_OK;
}

Result write_palette_entry(const std::string& container_name, const std::string& name, const Palette& palette) {
    // Three writes make the entry; the lock keeps other processes' entries out from between them.
    LockedAppend file(name_to_open(container_name));
    if (!file.is_open()) {
        write_err(format_message(msg::CANNOT_OPEN_CONTAINER, Name{container_name}));
        return RESULT_FILE;
    }
    const uint8_t type = ENTRY_PALETTE;
    const NameField field = name_field(name);
    struct Piece {
        const uint8_t* data;
        uint32_t size;
    };
    for (Piece piece : {Piece{&type, 1}, Piece{field.data(), NAME_FIELD_BYTES}, Piece{palette.data(), PALETTE_BYTES}}) {
        if (write_block(file.fd(), piece.data, piece.size) == piece.size) continue;
        write_err(format_message(msg::WRITE_ERROR, Name{container_name}));
        // A part-written entry would make every later entry unreadable: cut the file back to the
        // entries it held before.
        file.cut_back();
        return RESULT_FILE;
    }
    return RESULT_OK;
}

Result palette_job(const std::string& container_name, const std::string& first_source,
                   const std::string& second_source, int16_t x, int16_t y, int16_t n) {
    // Each source is opened under its name as typed; the lowered extension is only what is shown
    // and stored, so a case-sensitive file system finds the file again in every step.
    std::string first_shown = first_source, second_shown = second_source;
    const int steps = std::max<int>(n, 1);
    for (int i = 1; i <= steps; ++i) {
        Palette palette{};
        if (second_source.empty()) {
            write_out(format_message(msg::PALETTE_COPY, Name{container_name}, Name{first_shown}));
            if (Result r = read_palette(palette, first_source, first_shown); r != RESULT_OK) return r;
        } else {
            const int16_t p = step_percent(x, y, n, i);
            write_out(format_message(msg::PALETTE_MIX, Name{container_name}, Name{first_shown},
                                     static_cast<unsigned>(static_cast<uint16_t>(p)), Name{second_shown}));
            Palette a{}, b{};
            if (Result r = read_palette(a, first_source, first_shown); r != RESULT_OK) return r;
            if (Result r = read_palette(b, second_source, second_shown); r != RESULT_OK) return r;
            palette = mix_palettes(a, b, p);
        }
        // The field is read as Shift-JIS: a UTF-8 name goes in as its Shift-JIS form.
        if (Result r = write_palette_entry(container_name, name_in_sjis(first_shown), palette); r != RESULT_OK) return r;
        write_out(msg::PALETTE_DATA_SIZE);
    }
    return RESULT_OK;
}

}  // namespace planox
