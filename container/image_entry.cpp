#include "container/image_entry.h"

#include <array>
#include <cerrno>
#include <unistd.h>

#include "common/block_io.h"
#include "common/byte_io.h"
#include "common/console.h"
#include "common/file_name.h"
#include "common/messages.h"
#include "common/name_case.h"
#include "container/append_lock.h"
#include "container/container_file.h"

namespace planox {

namespace {

constexpr size_t REFERENCE_TEXT_BYTES = NAME_FIELD_BYTES - 1;  // the field always ends in a zero

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Where a reference's name stops repeating the one before it: at the first difference, at the
// first digit, or at its own end.
size_t shared_prefix(const std::string& name, const std::string& previous) {
    size_t i = 0;
    while (i < name.size() && !is_digit(name[i]) && i < previous.size() && name[i] == previous[i]) ++i;
    return i;
}

uint8_t entry_type(bool difference, bool fast_expansion) {
    if (difference) return fast_expansion ? ENTRY_DIFFERENCE_FAST : ENTRY_DIFFERENCE;
    return fast_expansion ? ENTRY_IMAGE_FAST : ENTRY_IMAGE;
}

bool write_whole(int fd, const uint8_t* bytes, size_t count) {
    ssize_t put;
    do put = ::write(fd, bytes, count);
    while (put < 0 && errno == EINTR);
    return put >= 0 && static_cast<size_t>(put) == count;
}

}  // namespace

// The first reference is named in full; each later one adds only where it parts from the one
// before, so a numbered series reads "pic01,02.mag,03":
//   pic01.mag pic02.mag pic03.mag  ->  "pic01" + ",02.mag" + ",03.mag", cut to 15 bytes.
NameField reference_description(const std::vector<std::string>& image_args) {
    std::string text;
    if (image_args.size() >= 2) {
        text = with_default_extension(image_args[1], MAG_EXTENSION);
        if (image_args.size() > 2) {
            text = text.substr(0, text.find('.'));
            for (size_t i = 2; i < image_args.size(); ++i) {
                const std::string& name = image_args[i];
                size_t from = shared_prefix(name, image_args[i - 1]);
                text += ',';
                text += from == name.size() ? name : name.substr(from);
            }
        }
    }
    if (text.size() > REFERENCE_TEXT_BYTES) text.resize(REFERENCE_TEXT_BYTES);
    return name_field(text);
}

// The fixed part goes out in one write and the data with write_block:
//   type | name 16 | [reference 16] | x1 y1 x2 y2 N (u16 LE) | data N
// The entry is written under the container's lock, so entries of parallel jobs never interleave.
// A failed write cuts the file back to where the entry began, so the entries before it stay
// readable and no half entry swallows the ones that later jobs append.
Result write_image_entry(const std::string& container_name, const std::string& target_name,
                         const std::vector<std::string>& image_args, std::span<const uint8_t> data, uint16_t x1,
                         uint16_t y1, uint16_t x2, uint16_t y2, bool fast_expansion) {
    LockedAppend file(name_to_open(container_name));
    if (!file.is_open()) {
        write_err(format_message(msg::CANNOT_OPEN_CONTAINER, Name{container_name}));
        return RESULT_FILE;
    }
    const int fd = file.fd();

    const bool difference = image_args.size() >= 2;
    // N is the encoder's 16-bit stream length; the job never passes more.
    const uint16_t size = static_cast<uint16_t>(data.size());

    std::array<uint8_t, DIFFERENCE_ENTRY_FIXED_BYTES> fixed{};
    size_t at = 0;
    fixed[at++] = entry_type(difference, fast_expansion);
    NameField name = name_field(target_name);
    std::copy(name.begin(), name.end(), fixed.begin() + static_cast<std::ptrdiff_t>(at));
    at += NAME_FIELD_BYTES;
    if (difference) {
        NameField reference = reference_description(image_args);
        std::copy(reference.begin(), reference.end(), fixed.begin() + static_cast<std::ptrdiff_t>(at));
        at += NAME_FIELD_BYTES;
    }
    for (uint16_t value : {x1, y1, x2, y2, size}) {
        store_u16le(fixed.data() + at, value);
        at += 2;
    }

    bool written = write_whole(fd, fixed.data(), at);
    if (written && size > 0) {
        int64_t put = write_block(fd, data.data(), size);
        written = put >= static_cast<int64_t>(size);
    }
    if (!written) {
        file.cut_back();
        write_err(format_message(msg::WRITE_ERROR, Name{container_name}));
        return RESULT_FILE;
    }
    return RESULT_OK;
}

}  // namespace planox
