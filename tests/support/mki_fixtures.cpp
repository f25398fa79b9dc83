#include "tests/support/mki_fixtures.h"

#include <cstring>
#include <random>

namespace planox::test {

namespace {

void put_be16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v & 0xFF));
}

}  // namespace

uint16_t be16_at(const std::vector<uint8_t>& file, size_t at) {
    return static_cast<uint16_t>(file.at(at) << 8 | file.at(at + 1));
}

std::vector<uint8_t> with_be16(std::vector<uint8_t> file, size_t at, uint16_t value) {
    file.at(at) = static_cast<uint8_t>(value >> 8);
    file.at(at + 1) = static_cast<uint8_t>(value & 0xFF);
    return file;
}

std::vector<uint8_t> mki_header(bool kind_b, uint16_t flag_b_size, uint16_t pixel_a_size, uint16_t pixel_b_size,
                                uint16_t extension, uint16_t x_start, uint16_t y_start, uint16_t x_end,
                                uint16_t y_end) {
    const char* text = kind_b ? "MAKI01B PC98TESTER             \x1A" : "MAKI01A PC98TESTER             \x1A";
    std::vector<uint8_t> out(text, text + 32);
    for (uint16_t v : {flag_b_size, pixel_a_size, pixel_b_size, extension, x_start, y_start, x_end, y_end})
        put_be16(out, v);
    for (uint8_t k = 0; k < 16; ++k) out.insert(out.end(), {uint8_t(k << 4), uint8_t((15 - k) << 4), uint8_t((k * 7 % 16) << 4)});
    return out;
}

MkiPicture random_mki_picture(uint32_t seed, bool kind_b) {
    std::mt19937 rng(seed);
    MkiPicture p;
    p.kind_b = kind_b;
    p.pixels.assign(MKI_WIDTH * MKI_HEIGHT, 0);
    for (uint32_t by = 0; by < MKI_HEIGHT; by += 4)
        for (uint32_t bx = 0; bx < MKI_WIDTH; bx += 8) {
            const uint32_t kind = rng() % 4;  // 0 empty, 1 as the patch above, 2 one colour, 3 noise
            const uint8_t colour = static_cast<uint8_t>(rng() % 16);
            for (uint32_t y = by; y < by + 4; ++y)
                for (uint32_t x = bx; x < bx + 8; ++x) {
                    uint8_t& px = p.pixels[y * MKI_WIDTH + x];
                    if (kind == 1 && by >= 4) px = p.pixels[(y - 4) * MKI_WIDTH + x];
                    if (kind == 2) px = colour;
                    if (kind == 3) px = static_cast<uint8_t>(rng() % 16);
                }
        }
    for (size_t i = 0; i < p.palette.size(); ++i) p.palette[i] = static_cast<uint8_t>((rng() % 16) << 4 | (rng() % 16));
    return p;
}

std::vector<uint8_t> write_mki(const MkiPicture& picture) {
    constexpr uint32_t LINE = MKI_WIDTH / 2;
    const uint32_t gap = picture.kind_b ? 4 : 2;
    std::vector<uint8_t> packed(LINE * MKI_HEIGHT), data(LINE * MKI_HEIGHT);
    for (uint32_t i = 0; i < packed.size(); ++i)
        packed[i] = static_cast<uint8_t>(picture.pixels[2 * i] << 4 | picture.pixels[2 * i + 1]);
    for (uint32_t y = 0; y < MKI_HEIGHT; ++y)
        for (uint32_t x = 0; x < LINE; ++x)
            data[y * LINE + x] = y >= gap ? packed[y * LINE + x] ^ packed[(y - gap) * LINE + x] : packed[y * LINE + x];

    std::vector<uint8_t> flag_a(1000, 0), flag_b, part_a, part_b;
    for (uint32_t row = 0; row < MKI_HEIGHT / 4; ++row)
        for (uint32_t block = 0; block < LINE / 4; ++block) {
            uint8_t nibble[4] = {};
            for (uint32_t k = 0; k < 4; ++k)
                for (uint32_t j = 0; j < 4; ++j)
                    if (data[(row * 4 + k) * LINE + block * 4 + j]) nibble[k] |= static_cast<uint8_t>(8 >> j);
            if (!(nibble[0] | nibble[1] | nibble[2] | nibble[3])) continue;
            const uint32_t bit = row * (LINE / 4) + block;
            flag_a[bit / 8] |= static_cast<uint8_t>(0x80 >> bit % 8);
            flag_b.push_back(static_cast<uint8_t>(nibble[0] << 4 | nibble[1]));
            flag_b.push_back(static_cast<uint8_t>(nibble[2] << 4 | nibble[3]));
        }
    for (uint32_t y = 0; y < MKI_HEIGHT; ++y)
        for (uint32_t x = 0; x < LINE; ++x)
            if (const uint8_t v = data[y * LINE + x]) (y < MKI_HEIGHT / 2 ? part_a : part_b).push_back(v);

    std::vector<uint8_t> file = mki_header(picture.kind_b, static_cast<uint16_t>(flag_b.size()),
                                           static_cast<uint16_t>(part_a.size()), static_cast<uint16_t>(part_b.size()),
                                           picture.extension, picture.x_start, picture.y_start, picture.x_end,
                                           picture.y_end);
    std::memcpy(file.data() + 48, picture.palette.data(), picture.palette.size());
    for (const auto* part : {&flag_a, &flag_b, &part_a, &part_b}) file.insert(file.end(), part->begin(), part->end());
    return file;
}

}  // namespace planox::test
