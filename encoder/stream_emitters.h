// The emitters that write image-stream codes at the encoder's output cursor, and the state
// they change. Used by the image encoder only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "encoder/change_mask.h"
#include "encoder/stream_codes.h"
#include "mag/working_image.h"

namespace planox {

inline constexpr uint8_t PATTERN_ALL = 0x0F;    // all four plane bytes change
inline constexpr uint8_t PATTERN_UNSET = 0xFF;  // no cell gathered yet in this stream

// What one trial encoding of a column changes; copied whole before and after a trial.
struct EncoderState {
    size_t cursor = 0;                 // next byte of output to write
    uint16_t stream_position = 0;      // where a decoder of the stream so far stores its next cell
    std::array<uint8_t, CELL_BYTES> last_cell{};
    uint8_t stream_mode = MODE_SEQUENTIAL;
    uint8_t change_pattern = PATTERN_UNSET;  // of the group being gathered
};

struct StreamWriter {
    std::span<uint8_t> output;
    EncoderState state;
};

// `count` cells of one column in scan order: lines first_line, first_line + line_step, ...
struct ColumnCells {
    int column = 0;
    int first_line = 0;
    int line_step = 1;
    int count = 0;
};

// Each emitter returns false once the cursor has passed STREAM_LIMIT (or the output is full);
// the encoder then gives up the stream.

// A skip to `position`, nothing when the stream is already there.
[[nodiscard]] bool emit_skip(StreamWriter& writer, uint16_t position);
// n >= 1 cells equal to last_cell, in runs of at most 63.
[[nodiscard]] bool emit_plain_run(StreamWriter& writer, int n);
// The cells, each repeated into its right-hand neighbour, in scan mode `mode`; ORs `mode` into the
// mask byte of every right-hand cell so the next column can leave it out.
[[nodiscard]] bool emit_pair_run(StreamWriter& writer, ChangeMask mask, const ColumnCells& cells, uint8_t mode);
// The cells as literal codes of at most 257 cells, each carrying the plane bytes set in `pattern`.
[[nodiscard]] bool emit_literal(StreamWriter& writer, ConstWorkingImage image, const ColumnCells& cells,
                                uint8_t pattern);
// Flips stream_mode between sequential and interleaved.
[[nodiscard]] bool emit_mode_switch(StreamWriter& writer);
// The closing skip to position 80 and the end code.
[[nodiscard]] bool emit_end(StreamWriter& writer);

}  // namespace planox
