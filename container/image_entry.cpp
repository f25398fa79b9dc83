#include "container/image_entry.h"

#include <algorithm>

#include "common/byte_io.h"
#include "common/file_name.h"

namespace planox {

namespace {

constexpr size_t REFERENCE_TEXT_BYTES = NAME_FIELD_BYTES - 1;  // the field always ends in a zero

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Where a reference's name stops repeating the one before it: at the first difference, at the
// first digit, or at its own end; never inside a double-byte character, whose second byte alone
// would read as another character.
size_t shared_prefix(const FieldName& name, const FieldName& previous) {
    const std::string& a = name.bytes;
    const std::string& b = previous.bytes;
    size_t i = 0;
    while (i < a.size() && !is_digit(a[i]) && i < b.size() && a[i] == b[i]) ++i;
    return name.cut(i);
}

uint8_t entry_type(bool difference, bool fast_expansion) {
    if (difference) return fast_expansion ? ENTRY_DIFFERENCE_FAST : ENTRY_DIFFERENCE;
    return fast_expansion ? ENTRY_IMAGE_FAST : ENTRY_IMAGE;
}

void put_field(EntryBytes& entry, size_t at, const NameField& field) {
    std::copy(field.begin(), field.end(), entry.fixed.begin() + static_cast<std::ptrdiff_t>(at));
}

}  // namespace

// The first reference is named in full; each later one adds only where it parts from the one
// before, so a numbered series reads "pic01,02.mag,03":
//   pic01.mag pic02.mag pic03.mag  ->  "pic01" + ",02.mag" + ",03.mag", cut to 15 bytes.
// The text is cut where a character ends when every name in it has a Shift-JIS form; with one
// that has none, byte for byte.
NameField reference_description(const std::vector<FieldName>& image_args) {
    FieldName text;
    if (image_args.size() >= 2) {
        text.bytes = with_default_extension(image_args[1].bytes, MAG_EXTENSION);
        if (image_args.size() > 2) {
            text.bytes = text.bytes.substr(0, text.bytes.find('.'));
            for (size_t i = 2; i < image_args.size(); ++i) {
                const std::string& name = image_args[i].bytes;
                size_t from = shared_prefix(image_args[i], image_args[i - 1]);
                text.bytes += ',';
                text.bytes += from == name.size() ? name : name.substr(from);
            }
        }
        text.sjis = std::all_of(image_args.begin() + 1, image_args.end(), [](const FieldName& n) { return n.sjis; });
    }
    text.bytes.resize(text.cut(REFERENCE_TEXT_BYTES));
    return name_field(text);
}

EntryBytes image_entry_bytes(const FieldName& target_name, const std::vector<FieldName>& image_args,
                             std::span<const uint8_t> data, uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2,
                             bool fast_expansion) {
    const bool difference = image_args.size() >= 2;
    const uint8_t type = entry_type(difference, fast_expansion);
    const EntryLayout& layout = *entry_layout(type);
    EntryBytes entry;
    entry.fixed[0] = type;
    put_field(entry, ENTRY_NAME_AT, name_field(target_name));
    if (layout.reference_at) put_field(entry, layout.reference_at, reference_description(image_args));
    size_t at = layout.box_at;
    for (uint16_t value : {x1, y1, x2, y2}) {
        store_u16le(entry.fixed.data() + at, value);
        at += 2;
    }
    // N is the encoder's 16-bit stream length; the job never passes more.
    store_u16le(entry.fixed.data() + layout.size_at, static_cast<uint16_t>(data.size()));
    entry.fixed_size = layout.fixed_bytes;
    entry.data = data;
    return entry;
}

}  // namespace planox
