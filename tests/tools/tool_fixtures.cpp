#include "tests/tools/tool_fixtures.h"

#include <csetjmp>
#include <cstdio>
#include <gtest/gtest.h>
#include <png.h>

#include "common/byte_io.h"
#include "tests/support/expected_texts.h"

namespace planox::test {

RunResult run_zr7(const std::vector<std::string>& args, const std::filesystem::path& cwd) {
    RunOptions options;
    options.cwd = cwd;
    return run_program(ZR7_BINARY, args, options);
}

namespace {

struct PngHandles {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::FILE* file = nullptr;
};

bool read_body(PngHandles& h, PngFile& out) {
    if (setjmp(png_jmpbuf(h.png))) return false;
    png_init_io(h.png, h.file);
    png_read_info(h.png, h.info);
    out.width = png_get_image_width(h.png, h.info);
    out.height = png_get_image_height(h.png, h.info);
    out.bit_depth = png_get_bit_depth(h.png, h.info);
    out.colour_type = png_get_color_type(h.png, h.info);
    png_colorp plte = nullptr;
    int entries = 0;
    if (png_get_PLTE(h.png, h.info, &plte, &entries) == PNG_INFO_PLTE)
        for (int i = 0; i < entries; ++i) out.palette.push_back({plte[i].red, plte[i].green, plte[i].blue});
    png_uint_32 phys_x = 0, phys_y = 0;
    int unit = 0;
    if (png_get_pHYs(h.png, h.info, &phys_x, &phys_y, &unit) == PNG_INFO_pHYs) out.phys = {phys_x, phys_y};
    if (out.bit_depth < 8) png_set_packing(h.png);
    png_read_update_info(h.png, h.info);
    size_t row_bytes = png_get_rowbytes(h.png, h.info);
    std::vector<uint8_t> all(row_bytes * out.height);
    std::vector<png_bytep> rows(out.height);
    for (uint32_t y = 0; y < out.height; ++y) rows[y] = &all[y * row_bytes];
    png_read_image(h.png, rows.data());
    out.pixels = std::move(all);
    return true;
}

bool write_body(PngHandles& h, const PngFile& in) {
    if (setjmp(png_jmpbuf(h.png))) return false;
    png_init_io(h.png, h.file);
    png_set_IHDR(h.png, h.info, in.width, in.height, in.bit_depth, in.colour_type, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    std::vector<png_color> plte;
    for (const auto& c : in.palette) plte.push_back({c[0], c[1], c[2]});
    if (!plte.empty()) png_set_PLTE(h.png, h.info, plte.data(), static_cast<int>(plte.size()));
    png_write_info(h.png, h.info);
    if (in.bit_depth < 8) png_set_packing(h.png);
    const size_t channels = in.colour_type == PNG_COLOR_TYPE_RGB_ALPHA ? 4
                            : in.colour_type == PNG_COLOR_TYPE_RGB    ? 3
                            : in.colour_type == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                       : 1;
    const size_t row_bytes = in.width * channels * (in.bit_depth == 16 ? 2 : 1);
    std::vector<uint8_t> copy = in.pixels;
    for (uint32_t y = 0; y < in.height; ++y) png_write_row(h.png, &copy[y * row_bytes]);
    png_write_end(h.png, h.info);
    return true;
}

}  // namespace

std::vector<uint8_t> rgb_pixels(const PngFile& png) {
    std::vector<uint8_t> rgb;
    rgb.reserve(png.pixels.size() * 3);
    for (uint8_t index : png.pixels) {
        Rgb8 colour = index < png.palette.size() ? png.palette[index] : Rgb8{};
        rgb.insert(rgb.end(), colour.begin(), colour.end());
    }
    return rgb;
}

PngFile read_png(const std::filesystem::path& path) {
    PngFile out;
    PngHandles h;
    h.file = std::fopen(path.c_str(), "rb");
    if (!h.file) {
        ADD_FAILURE() << "cannot open " << path;
        return out;
    }
    h.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    h.info = png_create_info_struct(h.png);
    bool ok = read_body(h, out);
    png_destroy_read_struct(&h.png, &h.info, nullptr);
    std::fclose(h.file);
    if (!ok) {
        ADD_FAILURE() << "libpng cannot read " << path;
        return {};
    }
    return out;
}

void write_png(const std::filesystem::path& path, const PngFile& png) {
    PngHandles h;
    h.file = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(h.file) << path;
    h.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    h.info = png_create_info_struct(h.png);
    bool ok = write_body(h, png);
    png_destroy_write_struct(&h.png, &h.info);
    std::fclose(h.file);
    ASSERT_TRUE(ok) << "libpng cannot write " << path;
}

std::vector<uint8_t> container_header(const std::string& author, std::array<uint8_t, 5> reserved) {
    const std::string h = test::zr7_header(author, std::string(reserved.begin(), reserved.end()));
    return std::vector<uint8_t>(h.begin(), h.end());
}

namespace {
void append_field(std::vector<uint8_t>& out, const std::string& text) {
    std::string field = text;
    field.resize(16, '\0');
    out.insert(out.end(), field.begin(), field.end());
}
}  // namespace

std::vector<uint8_t> image_entry(uint8_t type, const std::string& name, std::vector<uint8_t> stream,
                                 std::array<uint16_t, 4> box, const std::string& reference) {
    std::vector<uint8_t> e{type};
    append_field(e, name);
    if (type == 2 || type == 4) append_field(e, reference);
    for (uint16_t v : box) append_u16le(e, v);
    append_u16le(e, static_cast<uint16_t>(stream.size()));
    e.insert(e.end(), stream.begin(), stream.end());
    return e;
}

std::vector<uint8_t> palette_entry(const std::string& name, const std::array<uint8_t, 48>& rgb) {
    std::vector<uint8_t> e{0};
    append_field(e, name);
    e.insert(e.end(), rgb.begin(), rgb.end());
    return e;
}

std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

void write_mag_file(const std::filesystem::path& path, const MagPicture& picture) {
    write_file(path, write_mag(picture));
}

}  // namespace planox::test
