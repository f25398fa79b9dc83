// The code tables of the emitters, their splitting rules and the size limit, called directly.
#include <gtest/gtest.h>

#include <bit>

#include "encoder/stream_emitters.h"
#include "tests/encoder/encoder_fixture.h"

namespace planox::test {
namespace {

// Calls the functions that append codes to a stream one at a time and compares their output with
// tables worked out by hand. A test presets the writer's state, such as position, mode or cursor,
// calls one emitter and reads back the bytes in front of the cursor. Emitters that need cells take
// them from one artificial column whose bytes reveal their line and plane. The last tests turn to
// the two ways a write can fail: the cursor passes the size limit, or the block has no room left.
struct Emitting {
    std::vector<uint8_t> block = std::vector<uint8_t>(ENCODER_OUTPUT_BYTES);
    // The writer works directly on the block above, which has to be declared first because members
    // are initialized in declaration order. The writer of a copied Emitting would still write into
    // the source's block, so build a new one for each case.
    StreamWriter writer{block, {}};
    // Meaningful only when the cursor started at 0, since everything before it counts as output.
    // The size limit test presets the cursor and therefore compares cursors instead of calling
    // this.
    std::vector<uint8_t> written() const {
        return std::vector<uint8_t>(block.begin(), block.begin() + static_cast<long>(writer.state.cursor));
    }
};

TEST(EmitSkip, DistanceIsTakenForwardModulo32768) {
    struct Row {
        uint16_t from, to;
        std::vector<uint8_t> bytes;
    };
    // The first byte holds the upper seven bits of the distance shifted left by one, the second
    // the lower eight. From 32000 to 1 the distance is 1 - 32000 + 32768 = 769 = 0x301, giving 06
    // 01. Going back is a long way forward: 81 to 2 is -79, or 32,689 = 0x7FB1, giving FE B1.
    const Row rows[] = {
        {0, 1, {0x00, 0x01}},        {0, 256, {0x02, 0x00}},          {100, 99, {0xFE, 0xFF}},  // 32,767
        {32000, 1, {0x06, 0x01}},    {0, 8010, {0x3E, 0x4A}},         {81, 2, {0xFE, 0xB1}},
        {500, 500, {}},  // already there: nothing
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.from << " to " << r.to);
        Emitting e;
        e.writer.state.stream_position = r.from;
        ASSERT_TRUE(emit_skip(e.writer, r.to));
        EXPECT_EQ(e.written(), r.bytes);
        EXPECT_EQ(e.writer.state.stream_position, r.to);
    }
}

TEST(EmitPlainRun, RunsOf63ComeFirst) {
    struct Row {
        int n;
        std::vector<uint8_t> bytes;
    };
    // One byte holds count * 4 + 1, so 63 is the largest count that fits (0xFD). 399 = 6 * 63 + 21
    // ends in 21 * 4 + 1 = 0x55, and 126 leaves no remainder and so no further code.
    const Row rows[] = {{1, {0x05}},
                        {63, {0xFD}},
                        {64, {0xFD, 0x05}},
                        {126, {0xFD, 0xFD}},
                        {399, {0xFD, 0xFD, 0xFD, 0xFD, 0xFD, 0xFD, 0x55}},
                        {400, {0xFD, 0xFD, 0xFD, 0xFD, 0xFD, 0xFD, 0x59}}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.n);
        Emitting e;
        ASSERT_TRUE(emit_plain_run(e.writer, r.n));
        EXPECT_EQ(e.written(), r.bytes);
    }
}

TEST(EmitPairRun, CountUnitDependsOnTheModeAndMarksTheRightHandCells) {
    struct Row {
        uint8_t mode;
        int n;
        std::vector<uint8_t> bytes;
    };
    // The count byte is the number of lines times 4 in sequential mode and times 5 in interleaved
    // mode, so one code covers at most 63 or 51 lines. Interleaved, 199 = 3 * 51 + 46 gives three
    // times 0xFF and then 46 * 5 = 0xE6.
    const Row rows[] = {
        {MODE_SEQUENTIAL, 3, {0x2F, 0x0C}},
        {MODE_SEQUENTIAL, 63, {0x2F, 0xFC}},
        {MODE_SEQUENTIAL, 399, Bytes{}.repeat({0x2F, 0xFC}, 6).add({0x2F, 0x54}).v},
        {MODE_INTERLEAVED, 46, {0x2F, 0xE6}},
        {MODE_INTERLEAVED, 51, {0x2F, 0xFF}},
        {MODE_INTERLEAVED, 199, Bytes{}.repeat({0x2F, 0xFF}, 3).add({0x2F, 0xE6}).v},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "mode " << int(r.mode) << " n " << r.n);
        Emitting e;
        std::vector<uint8_t> mask(MASK_BYTES, CELL_ENCODE);
        mask[cell_number(5, 0)] = 0x02;  // an earlier mark of the other trial stays
        // The mode value serves as the line step here and as the mark bit in the mask below, so
        // interleaved cells are two lines apart.
        const ColumnCells cells{4, 0, r.mode, r.n};
        ASSERT_TRUE(emit_pair_run(e.writer, ChangeMask(mask.data(), MASK_BYTES), cells, r.mode));
        EXPECT_EQ(e.written(), r.bytes);

        // Exactly the right-hand cells of the run's lines carry the mode bit; nothing else moved.
        std::vector<uint8_t> expected(MASK_BYTES, CELL_ENCODE);
        expected[cell_number(5, 0)] = 0x02;
        for (int i = 0; i < r.n; ++i) expected[cell_number(5, i * r.mode)] |= r.mode;
        EXPECT_EQ(mask, expected);
    }
}

// Cells whose bytes are easy to tell apart: line y of column 0 holds y, y+1, y+2, y+3 (mod 256).
Scene counting_column() {
    Scene s;
    for (int y = 0; y < SCREEN_LINES; ++y) {
        s.set(0, y,
              {static_cast<uint8_t>(y), static_cast<uint8_t>(y + 1), static_cast<uint8_t>(y + 2),
               static_cast<uint8_t>(y + 3)});
    }
    return s;
}

TEST(EmitLiteral, CodesSplitAt257CellsAndCarryThePatternPlanes) {
    struct Piece {
        std::vector<uint8_t> code;
        int cells;
    };
    struct Row {
        int n;
        uint8_t pattern;
        std::vector<Piece> pieces;
    };
    // The high nibble of a code is the plane pattern; the low nibble is 3 for one cell, B for two
    // and 7 for more, followed by a byte with the count minus 2. That byte ends at 255, hence 257
    // cells per code. 400 cells split into 257 and 143, and 143 - 2 = 0x8D. A remainder of one or
    // two cells takes the short form.
    const Row rows[] = {
        {1, 15, {{{0xF3}, 1}}},
        {2, 15, {{{0xFB}, 2}}},
        {3, 15, {{{0xF7, 0x01}, 3}}},
        {257, 15, {{{0xF7, 0xFF}, 257}}},
        {258, 15, {{{0xF7, 0xFF}, 257}, {{0xF3}, 1}}},
        {259, 15, {{{0xF7, 0xFF}, 257}, {{0xFB}, 2}}},
        {400, 15, {{{0xF7, 0xFF}, 257}, {{0xF7, 0x8D}, 143}}},
        {1, 5, {{{0x53}, 1}}},
        {4, 5, {{{0x57, 0x02}, 4}}},
        {2, 8, {{{0x8B}, 2}}},
    };
    const Scene s = counting_column();
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.n << " cells, pattern " << int(r.pattern));
        Emitting e;
        ASSERT_TRUE(emit_literal(e.writer, s.view(), ColumnCells{0, 0, 1, r.n}, r.pattern));
        Bytes expected;
        int line = 0;
        for (const Piece& p : r.pieces) {
            expected.add(p.code);
            // The line keeps counting across pieces, because a later piece must continue with the
            // cell after the previous piece's last one.
            for (int i = 0; i < p.cells; ++i, ++line) {
                const Cell c = s.get(0, line);
                for (size_t k = 0; k < CELL_BYTES; ++k)
                    if (r.pattern & (1u << k)) expected.add({c[k]});
            }
        }
        EXPECT_EQ(e.written(), expected.v);
    }
}

// Every pattern, each cell with four different bytes: the carried bytes in plane order, nothing else.
TEST(EmitLiteral, EveryPatternCarriesExactlyItsPlaneBytesInPlaneOrder) {
    const Scene s = counting_column();
    for (uint8_t pattern = 1; pattern <= 15; ++pattern) {
        // One cell and three cells cover the form without a count byte and the one with it.
        for (int n : {1, 3}) {
            SCOPED_TRACE(testing::Message() << "pattern " << int(pattern) << ", " << n << " cells");
            Emitting e;
            ASSERT_TRUE(emit_literal(e.writer, s.view(), ColumnCells{0, 10, 1, n}, pattern));
            Bytes expected;
            if (n == 1) {
                expected.add({static_cast<uint8_t>(pattern << 4 | 0x03)});
            } else {
                expected.add({static_cast<uint8_t>(pattern << 4 | 0x07), static_cast<uint8_t>(n - 2)});
            }
            for (int line = 10; line < 10 + n; ++line) {
                const Cell c = s.get(0, line);
                for (size_t k = 0; k < CELL_BYTES; ++k)
                    if (pattern & (1u << k)) expected.add({c[k]});
            }
            EXPECT_EQ(e.written(), expected.v);
        }
    }
}

TEST(EmitLiteral, InterleavedCellsAreTakenEveryOtherLine) {
    const Scene s = counting_column();
    Emitting e;
    ASSERT_TRUE(emit_literal(e.writer, s.view(), ColumnCells{0, 1, 2, 3}, 0x01));
    EXPECT_EQ(e.written(), (std::vector<uint8_t>{0x17, 0x01, 1, 3, 5}));
}

TEST(EmitModeSwitchAndEnd, Codes) {
    Emitting e;
    // Both directions use the same byte, so only the writer's state tells which mode is in force
    // after a switch.
    ASSERT_TRUE(emit_mode_switch(e.writer));
    EXPECT_EQ(e.writer.state.stream_mode, MODE_INTERLEAVED);
    ASSERT_TRUE(emit_mode_switch(e.writer));
    EXPECT_EQ(e.writer.state.stream_mode, MODE_SEQUENTIAL);
    EXPECT_EQ(e.written(), (std::vector<uint8_t>{0x1F, 0x1F}));

    struct Row {
        uint16_t from;
        std::vector<uint8_t> bytes;
    };
    // The end code is written at position 80, after a skip if the writer stands elsewhere. From
    // 8090 the distance is 80 - 8090 + 32768 = 24,758 = 0x60B6, giving C0 B6 before 0F; from 80
    // itself no skip is written.
    const Row rows[] = {{0, {0x00, 0x50, 0x0F}}, {80, {0x0F}}, {32079, {0x06, 0x01, 0x0F}}, {8090, {0xC0, 0xB6, 0x0F}}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.from);
        Emitting end;
        end.writer.state.stream_position = r.from;
        ASSERT_TRUE(emit_end(end.writer));
        EXPECT_EQ(end.written(), r.bytes);
    }
}

// Each emitter writes first and then compares the cursor: reaching 65,529 passes, 65,530 fails.
TEST(Emitters, SizeLimitIsPassedOnlyBeyond65529) {
    const Scene s = counting_column();
    std::vector<uint8_t> mask(MASK_BYTES, CELL_ENCODE);
    struct Row {
        const char* name;
        // Has to match the emitter's output exactly, because both starting cursors below are
        // derived from it. The end row is 3 bytes only because a new writer stands at position 0
        // and needs a skip.
        size_t bytes;  // what the call writes
        std::function<bool(StreamWriter&)> emit;
    };
    const Row rows[] = {
        {"skip", 2, [](StreamWriter& w) { return emit_skip(w, 1); }},
        {"plain run of 64", 2, [](StreamWriter& w) { return emit_plain_run(w, 64); }},
        {"pair run of 64", 4,
         [&mask](StreamWriter& w) {
             return emit_pair_run(w, ChangeMask(mask.data(), MASK_BYTES), ColumnCells{0, 0, 1, 64}, MODE_SEQUENTIAL);
         }},
        {"literal of 300", 2 + 2 + 300 * 4,  // F7 FF, then F7 29 for the other 43
         [&s](StreamWriter& w) { return emit_literal(w, s.view(), ColumnCells{0, 0, 1, 300}, 15); }},
        {"mode switch", 1, [](StreamWriter& w) { return emit_mode_switch(w); }},
        {"end", 3, [](StreamWriter& w) { return emit_end(w); }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Emitting fits;
        fits.writer.state.cursor = STREAM_LIMIT - r.bytes;
        EXPECT_TRUE(r.emit(fits.writer));
        EXPECT_EQ(fits.writer.state.cursor, STREAM_LIMIT);

        Emitting passes;
        passes.writer.state.cursor = STREAM_LIMIT - r.bytes + 1;
        EXPECT_FALSE(r.emit(passes.writer));
    }
}

// A block too small for a write is reported like the limit, never written past.
TEST(Emitters, FullOutputBlockFailsInsteadOfOverrunning) {
    const Scene s = counting_column();
    std::vector<uint8_t> small(10, 0xEE);
    // The span ends after 6 of the 10 bytes, so the last four show any write beyond it. The code
    // and the first cell (5 bytes) would fit, yet the call must leave the block untouched.
    StreamWriter w{std::span<uint8_t>(small.data(), 6), {}};
    EXPECT_FALSE(emit_literal(w, s.view(), ColumnCells{0, 0, 1, 2}, 15));  // 9 bytes
    EXPECT_EQ(w.state.cursor, 0u);
    EXPECT_EQ(small, std::vector<uint8_t>(10, 0xEE));
}

// A literal stores whole cells and lets the next code overwrite the surplus; near the end of a
// block it must still store nothing past it: it either writes its code exactly or fails untouched.
TEST(Emitters, LiteralNearTheEndOfTheBlockStoresNothingPastIt) {
    const Scene s = counting_column();
    const std::vector<uint8_t> code = {0x1B, s.get(0, 0)[0], s.get(0, 1)[0]};  // 2 cells, plane 0
    // The code is 3 bytes long, and up to one whole cell of spare room is tried. With 3 to 6 bytes
    // of room either outcome is accepted; only at 7 must the write succeed.
    for (size_t room = 0; room <= code.size() + CELL_BYTES; ++room) {
        SCOPED_TRACE(room);
        std::vector<uint8_t> block(room + 8, 0xEE);
        StreamWriter w{std::span<uint8_t>(block.data(), room), {}};
        const bool written = emit_literal(w, s.view(), ColumnCells{0, 0, 1, 2}, 0x01);
        if (room == code.size() + CELL_BYTES) {
            EXPECT_TRUE(written);  // room to spare: it must write
        }
        EXPECT_EQ(std::vector<uint8_t>(block.begin() + static_cast<long>(room), block.end()),
                  std::vector<uint8_t>(8, 0xEE));
        if (written) {
            // Comparing up to the cursor also pins the cursor to 3, so surplus cell bytes may lie
            // behind it but must not be counted.
            EXPECT_EQ(std::vector<uint8_t>(block.begin(), block.begin() + static_cast<long>(w.state.cursor)), code);
        } else {
            EXPECT_EQ(w.state.cursor, 0u);
            EXPECT_EQ(block, std::vector<uint8_t>(room + 8, 0xEE));
        }
    }
}

}  // namespace
}  // namespace planox::test
