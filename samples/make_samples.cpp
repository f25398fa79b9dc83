// Draws the sample pictures and writes them as MAG files (and one .rgb palette) into the directory
// given as the only argument (default: the current directory).
//
//   title.mag   640 x 400 scene: dithered sky, sun, hills, textured field
//   title2.mag  the same scene with a house standing in the field (a region changed)
//   flat.mag    640 x 400 of a few large flat areas
//   sprite.mag  128 x 96 figure placed at (200, 120)
//   low.mag     colour bits 0-1 of a 640 x 400 picture of rings
//   high.mag    colour bits 2-3 of the same picture
//   pal.rgb     48 bytes, 16 x (red, green, blue), 4-bit levels: the scene's palette
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "mag/mag_writer.h"

namespace {

using planox::MagPicture;

constexpr int W = 640, H = 400;

// Sky blues 1..4, sun 5..6, hills greens 7..9, field 10..12, house 13..15, black 0.
constexpr uint8_t SCENE_PALETTE[48] = {
    0, 0, 0,    2, 4, 10,   3, 6, 12,   5, 9, 14,   8, 12, 15,  15, 13, 4,  15, 15, 9,  2, 7, 3,
    3, 9, 4,    5, 11, 5,   9, 8, 3,    11, 10, 4,  13, 12, 6,  10, 3, 2,   13, 12, 11, 6, 4, 3,
};

constexpr int BAYER[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// Blends colour a into colour b across t = 0..1 with an ordered dither.
uint8_t dither(uint8_t a, uint8_t b, double t, int x, int y) {
    return t * 16 > BAYER[y & 3][x & 3] + 0.5 ? b : a;
}

uint32_t noise(uint32_t x, uint32_t y) {
    uint32_t h = x * 374761393u + y * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

MagPicture canvas(uint16_t width, uint16_t height, const uint8_t* palette) {
    MagPicture p;
    p.width = width;
    p.height = height;
    p.pixels.assign(static_cast<size_t>(width) * height, 0);
    for (int i = 0; i < 48; ++i) p.palette[i] = palette[i];
    return p;
}

void put(MagPicture& p, int x, int y, uint8_t c) {
    if (x >= 0 && y >= 0 && x < p.width && y < p.height) p.pixels[static_cast<size_t>(y) * p.width + x] = c;
}

MagPicture scene() {
    MagPicture p = canvas(W, H, SCENE_PALETTE);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            double hill1 = 230 + 30 * std::sin(x / 70.0) + 12 * std::sin(x / 23.0 + 1);
            double hill2 = 270 + 20 * std::sin(x / 45.0 + 2);
            uint8_t c;
            if (y < hill1) {
                double t = y / hill1 * 3;  // four sky bands blended into each other
                int band = static_cast<int>(t);
                c = dither(static_cast<uint8_t>(1 + band), static_cast<uint8_t>(std::min(4, 2 + band)), t - band, x, y);
                double dx = x - 480, dy = y - 90;
                double r = std::sqrt(dx * dx + dy * dy);
                if (r < 40) c = dither(6, 5, r / 40, x, y);
            } else if (y < hill2) {
                c = dither(7, 8, (y - hill1) / (hill2 - hill1 + 1), x, y);
                if (noise(x, y) % 7 == 0) c = 9;
            } else {
                double t = (y - hill2) / (H - hill2);
                c = dither(10, 11, t, x, y);
                uint32_t n = noise(x / 2, y);
                if (n % 5 == 0) c = 12;
                if (n % 11 == 0) c = 9;
            }
            put(p, x, y, c);
        }
    return p;
}

void house(MagPicture& p) {
    for (int y = 300; y < 370; ++y)
        for (int x = 400; x < 520; ++x) put(p, x, y, ((x / 4 + y / 6) % 5 == 0) ? 15 : 14);
    for (int y = 260; y < 300; ++y)
        for (int x = 390 + (y - 260); x < 530 - (y - 260); ++x) put(p, x, y, 13);
    for (int y = 320; y < 345; ++y)
        for (int x = 420; x < 445; ++x) put(p, x, y, 4);
    for (int y = 330; y < 370; ++y)
        for (int x = 470; x < 490; ++x) put(p, x, y, 15);
}

MagPicture flat() {
    MagPicture p = canvas(W, H, SCENE_PALETTE);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            uint8_t c = y < 250 ? 3 : 10;
            if (x > 60 && x < 260 && y > 80 && y < 300) c = 13;
            if ((x - 450) * (x - 450) + (y - 150) * (y - 150) < 80 * 80) c = 6;
            put(p, x, y, c);
        }
    return p;
}

MagPicture sprite() {
    MagPicture p = canvas(128, 96, SCENE_PALETTE);
    p.x = 200;
    p.y = 120;
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 128; ++x) {
            double dx = (x - 64) / 40.0, dy = (y - 40) / 30.0;
            uint8_t c = 0;
            if (dx * dx + dy * dy < 1) c = (x + y) % 6 == 0 ? 6 : 5;                   // body
            if ((x - 50) * (x - 50) + (y - 32) * (y - 32) < 25) c = 0;                  // eyes
            if ((x - 78) * (x - 78) + (y - 32) * (y - 32) < 25) c = 0;
            if (y > 66 && y < 92 && (std::abs(x - 44) < 6 || std::abs(x - 84) < 6)) c = 15;  // legs
            put(p, x, y, c);
        }
    return p;
}

MagPicture rings() {
    MagPicture p = canvas(W, H, SCENE_PALETTE);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            double r = std::sqrt((x - 320.0) * (x - 320.0) + (y - 200.0) * (y - 200.0) * 2.5);
            put(p, x, y, static_cast<uint8_t>(static_cast<int>(r / 12) % 16));
        }
    return p;
}

MagPicture bits(const MagPicture& p, int shift) {
    MagPicture out = p;
    for (auto& c : out.pixels) c = static_cast<uint8_t>((c >> shift) & 3);
    return out;
}

bool save(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = std::fclose(f) == 0 && ok;
    std::printf("%-12s %7zu bytes\n", path.c_str(), bytes.size());
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir = argc > 1 ? std::string(argv[1]) + "/" : "";
    MagPicture title = scene();
    MagPicture title2 = title;
    house(title2);
    MagPicture ring = rings();
    // A .rgb file holds the same 4-bit levels (0..15) as a MAG palette, so the two sources mix.
    std::vector<uint8_t> pal(SCENE_PALETTE, SCENE_PALETTE + 48);
    bool ok = save(dir + "title.mag", planox::write_mag(title)) && save(dir + "title2.mag", planox::write_mag(title2)) &&
              save(dir + "flat.mag", planox::write_mag(flat())) && save(dir + "sprite.mag", planox::write_mag(sprite())) &&
              save(dir + "low.mag", planox::write_mag(bits(ring, 0))) &&
              save(dir + "high.mag", planox::write_mag(bits(ring, 2))) && save(dir + "pal.rgb", pal);
    return ok ? 0 : 1;
}
