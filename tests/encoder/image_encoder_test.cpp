// Byte-exact streams of the encoder, each worked out by hand from the coding rules.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "encoder/image_encoder.h"
#include "encoder/stream_codes.h"
#include "encoder/stream_reader.h"
#include "tests/encoder/encoder_fixture.h"

namespace planox::test {
namespace {

const Cell V{0xA5, 0x5A, 0x0F, 0xF0};
const Cell A{0x01, 0x02, 0x03, 0x04};
const Cell B{0x10, 0x20, 0x30, 0x40};  // differs from A in all four plane bytes
const Cell C{0x0A, 0x0B, 0x0C, 0x0D};
const Cell W{0x00, 0x00, 0x00, 0x00};

struct Box {
    int x1, y1, x2, y2;
};

struct StreamCase {
    std::string name;
    std::function<void(Scene&)> setup;
    Box box;
    bool fast;
    std::function<std::vector<uint8_t>(const Scene&)> expected;
    size_t expected_size;  // stated independently of the bytes, as a second check
};

void whole_screen_of_V(Scene& s) {
    s.fill(V);
    s.fill_mask(CELL_ENCODE);
}

// Column 0: even lines A, odd lines B.
void alternating_column(Scene& s) {
    for (int y = 0; y < SCREEN_LINES; ++y) {
        s.set(0, y, y % 2 ? B : A);
        s.mask_at(0, y) = CELL_ENCODE;
    }
}

// Column 0 lines 0..19 equal to V; column 1 equal to V only on lines lo..hi.
std::function<void(Scene&)> pair_split(int lo, int hi) {
    return [lo, hi](Scene& s) {
        s.fill_mask(CELL_ENCODE);
        for (int y = 0; y < 20; ++y) {
            s.set(0, y, V);
            s.set(1, y, y >= lo && y <= hi ? V : W);
        }
    };
}

std::function<std::vector<uint8_t>(const Scene&)> bytes_of(Bytes b) {
    return [b](const Scene&) { return b.v; };
}

std::vector<StreamCase> stream_cases() {
    std::vector<StreamCase> cases;
    cases.push_back({"nothing_selected", [](Scene&) {}, {0, 0, 79, 399}, false, bytes_of(Bytes{}.add({0x00, 0x50, 0x0F})), 3});
    cases.push_back({"nothing_selected_fast_small_box", [](Scene& s) { s.fill(V); }, {3, 7, 12, 9}, true,
                     bytes_of(Bytes{}.add({0x00, 0x50, 0x0F})), 3});

    const Cell P{0x12, 0x34, 0x56, 0x78};
    cases.push_back({"single_cell_10_100",
                     [P](Scene& s) {
                         s.set(10, 100, P);
                         s.mask_at(10, 100) = CELL_ENCODE;
                     },
                     {10, 100, 10, 100}, false, bytes_of(Bytes{}.add({0x3E, 0x4A, 0xF3}).add(P).add({0xC0, 0xB6, 0x0F})),
                     10});

    {
        Bytes b;
        b.add({0xF3}).add(V).repeat({0xFD}, 6).add({0x55});
        for (int x = 1; x < SCREEN_COLUMNS; ++x) b.add({0x06, 0x01}).repeat({0xFD}, 6).add({0x59});
        b.add({0x06, 0x01, 0x0F});
        cases.push_back({"whole_screen_sequential", whole_screen_of_V, {0, 0, 79, 399}, false, bytes_of(b), 726});
    }
    {
        // Column 0 pairs with column 1 below line 0; column 1 keeps only its line 0; line 0 of
        // column 2 already joins the run group, so every even column pairs all 400 lines and the
        // odd columns 3..79 write nothing.
        Bytes b;
        b.add({0xF3}).add(V).repeat({0x2F, 0xFC}, 6).add({0x2F, 0x54});
        b.add({0x06, 0x01, 0x05});
        b.add({0xFE, 0xB1}).repeat({0x2F, 0xFC}, 6).add({0x2F, 0x58});
        for (int x = 4; x < SCREEN_COLUMNS; x += 2) b.add({0x06, 0x02}).repeat({0x2F, 0xFC}, 6).add({0x2F, 0x58});
        b.add({0x06, 0x02, 0x0F});
        cases.push_back({"whole_screen_pair_runs", whole_screen_of_V, {0, 0, 79, 399}, true, bytes_of(b), 649});
    }

    const Bytes interleaved_column = Bytes{}
                                         .add({0x1F, 0xF3})
                                         .add(A)
                                         .add({0xFD, 0xFD, 0xFD, 0x29, 0x06, 0x50, 0xF3})
                                         .add(B)
                                         .add({0xFD, 0xFD, 0xFD, 0x29});
    cases.push_back({"interleaved_column", alternating_column, {0, 0, 0, 399}, false,
                     bytes_of(Bytes{interleaved_column}.add({0x06, 0x00, 0x0F})), 24});

    cases.push_back({"six_cells_tie_keeps_interleaved",
                     [](Scene& s) {
                         const uint8_t plane0[6] = {0, 1, 0, 1, 1, 0};
                         for (int y = 0; y < 6; ++y) {
                             s.set(0, y, {plane0[y], 0, 0, 0});
                             s.mask_at(0, y) = CELL_ENCODE;
                         }
                         s.mask_at(0, 4) = CELL_OUTSIDE;
                     },
                     {0, 0, 0, 5}, false,
                     bytes_of(Bytes{}.add({0x1F, 0xF3, 0x00, 0x00, 0x00, 0x00, 0x05, 0xFE, 0x10, 0x13, 0x01, 0x05, 0x13,
                                           0x00, 0xFC, 0x20, 0x0F})),
                     17});

    // Every cell differs from the ones one and two lines above in all four bytes, so both scans
    // are literal throughout and the sequential one is three bytes shorter.
    cases.push_back({"literal_split_257_143",
                     [](Scene& s) {
                         for (int y = 0; y < SCREEN_LINES; ++y) {
                             const uint8_t v = static_cast<uint8_t>(y % 3 + 1);
                             s.set(0, y, {v, v, v, v});
                             s.mask_at(0, y) = CELL_ENCODE;
                         }
                     },
                     {0, 0, 0, 399}, false,
                     [](const Scene& s) {
                         Bytes b;
                         b.add({0xF7, 0xFF});
                         for (int y = 0; y < 257; ++y) b.add(s.get(0, y));
                         b.add({0xF7, 0x8D});
                         for (int y = 257; y < 400; ++y) b.add(s.get(0, y));
                         b.add({0x06, 0x50, 0x0F});
                         return b.v;
                     },
                     1607});

    const Bytes head = Bytes{}.add({0xF3}).add(V);
    const auto pair_case = [&](const char* name, int lo, int hi, std::initializer_list<uint8_t> middle) {
        cases.push_back({name, pair_split(lo, hi), {0, 0, 0, 19}, true,
                         bytes_of(Bytes{head}.add(middle).add({0xF4, 0x10, 0x0F})), 5 + middle.size() + 3});
    };
    pair_case("pairs_lines_8_to_10_too_short", 8, 10, {0x1D, 0x31});
    pair_case("pairs_lines_8_to_11", 8, 11, {0x1D, 0x2F, 0x10, 0x21});
    pair_case("pairs_at_group_end", 17, 19, {0x41, 0x2F, 0x0C});
    pair_case("pairs_at_group_start_too_short", 1, 2, {0x4D});

    cases.push_back({"thirteen_bytes",
                     [](Scene& s) {
                         const Cell a{0x01, 0x02, 0x03, 0x04}, b{0x05, 0x02, 0x07, 0x04};
                         s.set(0, 0, a);
                         s.set(0, 1, a);
                         s.set(0, 2, b);
                         s.set(0, 3, b);
                         for (int y = 0; y < 4; ++y) s.mask_at(0, y) = CELL_ENCODE;
                     },
                     {0, 0, 0, 3}, false,
                     bytes_of(Bytes{}.add({0xF3, 0x01, 0x02, 0x03, 0x04, 0x05, 0x53, 0x05, 0x07, 0x05, 0xFE, 0x10, 0x0F})),
                     13});

    // Column 1 is odd and never pairs although column 2 equals it; column 2 pairs all of column 3.
    cases.push_back({"odd_first_column_fast", whole_screen_of_V, {1, 0, 3, 399}, true,
                     bytes_of(Bytes{}
                                  .add({0x00, 0x01, 0xF3})
                                  .add(V)
                                  .repeat({0xFD}, 6)
                                  .add({0x55, 0x06, 0x01})
                                  .repeat({0x2F, 0xFC}, 6)
                                  .add({0x2F, 0x58, 0x06, 0x4E, 0x0F})),  // 32,002 to 80: 846
                     33});

    // Column 1 stores nothing after the interleaved column 0: its lone mode switch is taken back,
    // so column 2 is coded interleaved without a switch (7 bytes against 8 sequential).
    cases.push_back({"empty_column_after_interleaved",
                     [](Scene& s) {
                         alternating_column(s);
                         s.set(2, 0, C);
                         s.mask_at(2, 0) = CELL_ENCODE;
                     },
                     {0, 0, 2, 399}, false,
                     bytes_of(Bytes{interleaved_column}.add({0x04, 0xB2, 0xF3}).add(C).add({0xFE, 0xAE, 0x0F})), 31});
    return cases;
}

TEST(EncodeImage, ByteExactStreams) {
    for (const StreamCase& c : stream_cases()) {
        SCOPED_TRACE(c.name);
        Scene s;
        c.setup(s);
        const std::vector<uint8_t> stream = s.encode(c.box.x1, c.box.y1, c.box.x2, c.box.y2, c.fast);
        EXPECT_EQ(stream.size(), c.expected_size);
        EXPECT_EQ(stream, c.expected(s));
    }
}

// A cell marked 0x02 was stored by the interleaved trial of its left neighbour: it is stored
// again only when that neighbour was kept sequential. A 0x01 mark is the other way round.
TEST(EncodeImage, MaskIsReadWithTheModeOfTheLeftColumn) {
    struct Row {
        uint8_t mark;
        bool left_interleaved;
        bool stored;
    };
    const Row rows[] = {{0x02, false, true}, {0x02, true, false}, {0x01, false, false}, {0x01, true, true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "mark " << int(r.mark) << " left interleaved " << r.left_interleaved);
        Scene s;
        if (r.left_interleaved) {
            alternating_column(s);
        } else {
            for (int y = 0; y < SCREEN_LINES; ++y) {
                s.set(0, y, A);
                s.mask_at(0, y) = CELL_ENCODE;
            }
        }
        s.set(1, 0, C);
        s.mask_at(1, 0) = r.mark;
        const std::vector<uint8_t> stream = s.encode(0, 0, 1, 399, false);

        std::vector<uint8_t> screen(IMAGE_BYTES), stored(CELL_COUNT);
        const StreamReplay replay = decode_stream(stream, WorkingImage(screen.data(), IMAGE_BYTES), stored);
        ASSERT_EQ(replay.status, StreamStatus::ok);
        EXPECT_EQ(stored[cell_number(1, 0)], r.stored ? 1 : 0);
        // Column 0 went the expected way: only the interleaved scan begins with a mode switch.
        EXPECT_EQ(stream[0] == CODE_MODE_SWITCH, r.left_interleaved);
        if (r.stored) {
            const size_t at = cell_offset(1, 0);
            EXPECT_EQ(Cell({screen[at], screen[at + 1], screen[at + 2], screen[at + 3]}), C);
        }
    }
}

}  // namespace
}  // namespace planox::test

namespace planox::test {
namespace {

// Column 0 lines 0..knob-1 change only plane 0 from line to line (a literal of 1 + (knob - 1)
// cells, knob + 6 bytes, kept sequential). Columns 1..78, lines 0..205, hold cells whose four
// bytes all differ from every cell they are compared with: each such column keeps 4 + 4 * 206 =
// 828 sequential bytes, and its interleaved trial is 9 + 4 * 206 = 833 bytes. The highest cursor
// is reached at the end of column 78's interleaved trial:
//   knob + 6 + 78 * 828 + 833 = knob + 65,423
// so knob 106 peaks at exactly 65,529, and the kept stream is knob + 6 + 78 * 828 + 3 bytes.
Scene near_limit_scene(int knob) {
    constexpr int lines = 206;
    Scene s;
    for (int y = 0; y < knob; ++y) {
        s.set(0, y, {static_cast<uint8_t>(y), 0, 0, 0});
        s.mask_at(0, y) = CELL_ENCODE;
    }
    for (int x = 1; x <= 78; ++x) {
        for (int y = 0; y < lines; ++y) {
            const uint8_t v = static_cast<uint8_t>((x * 400 + y) % 251 + 1);
            s.set(x, y, {v, v, v, v});
            s.mask_at(x, y) = CELL_ENCODE;
        }
    }
    return s;
}

TEST(EncodeImage, SizeLimitCountsBothTrialsOfTheColumn) {
    Scene at_limit = near_limit_scene(106);
    EXPECT_EQ(at_limit.encode(0, 0, 78, 205, false).size(), 106u + 6 + 78 * 828 + 3);  // 64,699

    // One byte more at the peak fails, although the kept stream would be only 64,700 bytes.
    Scene over = near_limit_scene(107);
    EXPECT_EQ(encode_image(over.output, over.view(), over.change_mask(), 0, 0, 78, 205, false), 0);

    // The same content over fewer columns is well inside the limit.
    Scene fewer = near_limit_scene(107);
    EXPECT_EQ(fewer.encode(0, 0, 77, 205, false).size(), 107u + 6 + 77 * 828 + 3);
}

// Column 77, all 400 lines, in pairs of equal cells; from one pair to the next either only plane 0
// changes or all four bytes do, in turn. Sequentially that is a one-cell literal and a one-cell
// run per pair (905 bytes with its skip); interleaved nearly every cell is its own literal of 2 or
// 5 bytes (1,409 bytes), so the interleaved trial has lost long before its end.
constexpr int PAIR_COLUMN = 77;
void add_pair_column(Scene& s) {
    for (int y = 0; y < SCREEN_LINES; ++y) {
        const int pair = y / 2;
        const uint8_t high = static_cast<uint8_t>(200 + (pair + 1) / 2);
        s.set(PAIR_COLUMN, y, {static_cast<uint8_t>(pair), high, high, high});
        s.mask_at(PAIR_COLUMN, y) = CELL_ENCODE;
    }
}

TEST(EncodeImage, LosingTrialStillEndsTheStreamAtTheLimit) {
    // Alone, the column is kept sequential.
    Scene alone;
    add_pair_column(alone);
    const std::vector<uint8_t> stream = alone.encode(PAIR_COLUMN, 0, PAIR_COLUMN, 399, false);
    ASSERT_FALSE(stream.empty());
    EXPECT_NE(stream[2], CODE_MODE_SWITCH);  // behind the skip to the column

    // Behind columns 0..76 of the scene above with knob 350 (column 0's 349 plane-0 cells take two
    // literal codes, 257 + 92: 358 bytes; then 76 * 828) the column starts at 63,286. The kept
    // stream would be 63,286 + 905 + 3 = 64,194 bytes, and the interleaved trial has lost at
    // 65,097, inside the limit; but had it gone on it would have peaked at 63,286 + 905 + 1,409 =
    // 65,600, past the limit, so the stream is given up.
    Scene behind = near_limit_scene(350);
    add_pair_column(behind);
    EXPECT_EQ(encode_image(behind.output, behind.view(), behind.change_mask(), 0, 0, PAIR_COLUMN, 399, false), 0);
    // With knob 250 the peak is 256 + 62,928 + 905 + 1,409 = 65,498: the stream is kept.
    Scene inside = near_limit_scene(250);
    add_pair_column(inside);
    EXPECT_EQ(inside.encode(0, 0, PAIR_COLUMN, 399, false).size(), 250u + 6 + 76 * 828 + 905 + 3);
}

TEST(EncodeImage, WholeScreenOfNoiseIsOverTheLimit) {
    Scene s;
    uint32_t x = 12345;
    for (uint8_t& b : s.image) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 24);
    s.fill_mask(CELL_ENCODE);
    for (bool fast : {false, true}) {
        SCOPED_TRACE(fast);
        EXPECT_EQ(encode_image(s.output, s.view(), s.change_mask(), 0, 0, 79, 399, fast), 0);
    }
}

// The box may come in either order; the mask is consumed by pair runs, so each run gets a copy.
TEST(EncodeImage, BoxInEitherOrderGivesTheSameStream) {
    Scene s;
    uint32_t r = 99;
    auto next = [&r] { return (r = r * 1664525u + 1013904223u) >> 28; };
    for (int x = 0; x < SCREEN_COLUMNS; ++x)
        for (int y = 0; y < SCREEN_LINES; ++y) {
            const uint8_t v = static_cast<uint8_t>(next() < 12 ? 0 : next());
            s.set(x, y, {v, 0, static_cast<uint8_t>(v & 3), 0});
            s.mask_at(x, y) = next() < 13 ? CELL_ENCODE : CELL_KEEP;
        }
    const std::vector<uint8_t> mask = s.mask;
    const Box boxes[] = {{5, 20, 30, 300}, {30, 20, 5, 300}, {5, 300, 30, 20}, {30, 300, 5, 20}};
    std::vector<uint8_t> first;
    for (const Box& b : boxes) {
        SCOPED_TRACE(testing::Message() << b.x1 << "," << b.y1 << "-" << b.x2 << "," << b.y2);
        s.mask = mask;
        const std::vector<uint8_t> stream = s.encode(b.x1, b.y1, b.x2, b.y2, true);
        ASSERT_GT(stream.size(), 3u);
        if (first.empty()) first = stream;
        EXPECT_EQ(stream, first);
    }
}

}  // namespace
}  // namespace planox::test
