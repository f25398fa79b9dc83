// Replaying streams: what a good stream stores, and how damaged streams are rejected.
#include <gtest/gtest.h>

#include <random>

#include "encoder/stream_codes.h"
#include "encoder/stream_reader.h"
#include "tests/encoder/encoder_fixture.h"

namespace planox::test {
namespace {

// Feeds handwritten and random byte streams to the decoder and checks the screen it leaves, the
// record of stored cells and the reported result. Handwritten streams go through a helper that
// decodes on construction into a screen and record of its own, so cases cannot influence each
// other. The random test calls the decoder directly instead, because it needs guard bytes behind
// both buffers and keeps these buffers across all its streams.
const Cell V{0x11, 0x22, 0x33, 0x44};

struct Replayed {
    Scene screen;
    std::vector<uint8_t> stored = std::vector<uint8_t>(CELL_COUNT);
    StreamReplay result;
    explicit Replayed(const std::vector<uint8_t>& stream) {
        result = decode_stream(stream, screen.screen(), stored);
    }
    // Returns ascending cell numbers, which run down a column before moving to the next one.
    // Expected lists must therefore name all cells of column 0 before those of column 1.
    std::vector<size_t> stored_cells() const {
        std::vector<size_t> cells;
        for (size_t i = 0; i < CELL_COUNT; ++i)
            if (stored[i]) cells.push_back(i);
        return cells;
    }
};

TEST(DecodeStream, ReplaysLiteralsRunsAndSkips) {
    const std::vector<uint8_t> stream{0xF3, 0x01, 0x02, 0x03, 0x04, 0x05, 0x53, 0x05, 0x07, 0x05, 0xFE, 0x10, 0x0F};
    const Replayed r(stream);
    ASSERT_EQ(r.result.status, StreamStatus::ok);
    EXPECT_EQ(r.result.end, stream.size());
    EXPECT_EQ(r.result.cells_stored, 4u);
    const Cell a{0x01, 0x02, 0x03, 0x04}, b{0x05, 0x02, 0x07, 0x04};
    EXPECT_EQ(r.screen.get(0, 0), a);
    EXPECT_EQ(r.screen.get(0, 1), a);
    EXPECT_EQ(r.screen.get(0, 2), b);
    EXPECT_EQ(r.screen.get(0, 3), b);
    EXPECT_EQ(r.stored_cells(),
              (std::vector<size_t>{cell_number(0, 0), cell_number(0, 1), cell_number(0, 2), cell_number(0, 3)}));
}

// Interleaved, a pair run of 2 (count 10) steps two lines and fills the cell to the right too.
TEST(DecodeStream, InterleavedPairRun) {
    const std::vector<uint8_t> stream = Bytes{}.add({0x1F, 0xF3}).add(V).add({0x2F, 0x0A, 0x0F}).v;
    const Replayed r(stream);
    ASSERT_EQ(r.result.status, StreamStatus::ok);
    EXPECT_EQ(r.result.cells_stored, 5u);
    EXPECT_EQ(r.stored_cells(), (std::vector<size_t>{cell_number(0, 0), cell_number(0, 2), cell_number(0, 4),
                                                     cell_number(1, 2), cell_number(1, 4)}));
    EXPECT_EQ(r.screen.get(1, 4), V);
    // Bytes after the end code are not read.
    std::vector<uint8_t> longer = stream;
    // 0xFF is a bad code where the decoder does read it, so an unchanged end shows that it stopped
    // at 0F.
    longer.push_back(0xFF);
    EXPECT_EQ(Replayed(longer).result.end, stream.size());
}

TEST(DecodeStream, RejectsDamagedStreams) {
    struct Row {
        const char* name;
        std::vector<uint8_t> stream;
        StreamStatus status;
        size_t offset;
        uint32_t stored_before;
    };
    const std::vector<uint8_t> lit = Bytes{}.add({0xF3}).add(V).v;  // 5 bytes, stores at 0
    // The offset is where the offending code starts, or the stream's length when bytes run out.
    // Cells stored before the error stay and are counted: FB at the last cell (31,999) stores its
    // first cell and fails on the second. A pair run at column 79 stores neither cell. Count 12 is
    // valid sequentially (3 * 4) but not interleaved, where it must be a multiple of 5.
    const Row rows[] = {
        {"code 3F", {0x3F}, StreamStatus::bad_code, 0, 0},
        {"code FF after a cell", Bytes{}.add(lit).add({0xFF}).v, StreamStatus::bad_code, 5, 1},
        {"code 4F", Bytes{}.add(lit).add({0x4F, 0x0F}).v, StreamStatus::bad_code, 5, 1},
        {"pair count 13 sequential", Bytes{}.add(lit).add({0x2F, 0x0D, 0x0F}).v, StreamStatus::bad_pair_count, 5, 1},
        {"pair count 12 interleaved", Bytes{}.add({0x1F}).add(lit).add({0x2F, 0x0C, 0x0F}).v,
         StreamStatus::bad_pair_count, 6, 1},
        {"literal at 32000", Bytes{}.add({0xFA, 0x00}).add(lit).add({0x0F}).v, StreamStatus::store_outside, 2, 0},
        {"run past the last line", Bytes{}.add({0xF8, 0xFF}).add(lit).add({0x05, 0x0F}).v, StreamStatus::store_outside,
         7, 1},
        {"second literal cell past the last line", Bytes{}.add({0xF8, 0xFF, 0xFB}).add(V).add(V).add({0x0F}).v,
         StreamStatus::store_outside, 2, 1},
        {"pair run from column 79", Bytes{}.add(lit).add({0x00, 0x4F, 0x2F, 0x04, 0x0F}).v, StreamStatus::store_outside,
         7, 1},
        {"empty", {}, StreamStatus::truncated, 0, 0},
        {"half a skip", {0x00}, StreamStatus::truncated, 1, 0},
        {"literal data cut", {0xF3, 0x01, 0x02}, StreamStatus::truncated, 3, 0},
        {"literal count missing", {0xF7}, StreamStatus::truncated, 1, 0},
        {"pair count missing", Bytes{}.add(lit).add({0x2F}).v, StreamStatus::truncated, 6, 1},
        {"no end code", Bytes{}.add(lit).add({0x05}).v, StreamStatus::truncated, 6, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Replayed r(row.stream);
        EXPECT_EQ(r.result.status, row.status) << stream_status_text(r.result.status);
        EXPECT_EQ(r.result.offset, row.offset);
        EXPECT_EQ(r.result.cells_stored, row.stored_before);
        // The decoder's counter and the record agree only because no row stores a cell twice; a
        // new row has to keep to that.
        EXPECT_EQ(r.stored_cells().size(), row.stored_before);
    }
}

// Arbitrary bytes: the replay stops with a status, reports offsets inside the stream, and never
// writes past the screen or the record (guard bytes behind them stay as they were).
TEST(DecodeStream, ArbitraryBytesStayInsideTheScreen) {
    std::mt19937 rng(20240611);
    constexpr size_t guard = 64;
    // Neither buffer is reset between streams, so one look at the guards after the loop covers all
    // 4000 replays.
    std::vector<uint8_t> block(IMAGE_BYTES + guard, 0xA5);
    std::vector<uint8_t> stored(CELL_COUNT + guard, 0);
    int statuses[5] = {};
    for (int i = 0; i < 4000; ++i) {
        std::vector<uint8_t> stream(1 + rng() % 48);
        for (uint8_t& b : stream) b = static_cast<uint8_t>(rng());
        // Every second stream begins with a valid whole cell, so its random codes are met with one
        // cell already stored and the position at 80.
        if (i % 2) stream.insert(stream.begin(), {0xF3, 1, 2, 3, 4});
        const StreamReplay r = decode_stream(stream, WorkingImage(block.data(), IMAGE_BYTES),
                                              std::span<uint8_t>(stored.data(), CELL_COUNT));
        ++statuses[static_cast<int>(r.status)];
        if (r.status == StreamStatus::ok) {
            ASSERT_LE(r.end, stream.size());
            // The end is the offset just behind the end code, which makes the byte before it the
            // end code itself.
            ASSERT_EQ(stream[r.end - 1], CODE_END);
        } else if (r.status == StreamStatus::truncated) {
            ASSERT_EQ(r.offset, stream.size());
        } else {
            ASSERT_LT(r.offset, stream.size());
        }
    }
    EXPECT_EQ(std::vector<uint8_t>(block.end() - guard, block.end()), std::vector<uint8_t>(guard, 0xA5));
    EXPECT_EQ(std::vector<uint8_t>(stored.end() - guard, stored.end()), std::vector<uint8_t>(guard, 0));
    // The generator's sequence is fixed by the C++ standard, so the mix of statuses is the same on
    // every run. If a change to seed, stream length or count leaves one of the five unmet, the
    // checks above no longer exercise it and this fails.
    for (int s = 0; s < 5; ++s) EXPECT_GT(statuses[s], 0) << "status " << s << " never met";
}

}  // namespace
}  // namespace planox::test
