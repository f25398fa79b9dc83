// A model of the encoder that follows its rules cell by cell: both trials of every column in full
// (sequential first), one cell at a time, growing byte vectors. The encoder works from bytes
// prepared per column and skips and shortens trials; its streams, and its refusals at the size
// limit, must come out the same.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "encoder/change_mask.h"
#include "encoder/stream_codes.h"
#include "tests/encoder/encoder_fixture.h"

namespace planox::test {

// Lies outside the real patterns 0..15, so the first stored cell always differs from it.
inline constexpr int PATTERN_NONE = -1;  // no cell gathered yet in the stream

// What one column hands to the next. Each trial starts from the same copy, and only the kept
// trial's state goes on.
struct ModelState {
    uint16_t position = 0;
    Cell last{};
    uint8_t mode = MODE_SEQUENTIAL;
    int pattern = PATTERN_NONE;
};

class EncoderModel {
public:
    EncoderModel(const Scene& scene, std::vector<uint8_t>& mask, int y1, int y2, bool fast)
        : scene_(scene), mask_(mask), y1_(y1), y2_(y2), fast_(fast) {}

    // The stream for columns x1..x2 (ordered), or an empty vector when it passes the limit.
    std::vector<uint8_t> encode(int x1, int x2) {
        std::vector<uint8_t> stream;
        ModelState state;
        // Names the mask bit in which the last kept column left its pair marks. Marks of the
        // dropped trial carry the other bit and are thereby ignored.
        uint8_t read_bit = MODE_SEQUENTIAL;
        for (int x = x1; x <= x2; ++x) {
            const ModelState before = state;
            std::vector<uint8_t> first;
            trial(x, MODE_SEQUENTIAL, read_bit, state, first);
            // No cell of the column was stored, so at most a mode switch was written. It is
            // dropped and the mode put back; position, last and pattern change only with a stored
            // cell.
            if (first.empty() || (first.size() == 1 && first[0] == CODE_MODE_SWITCH)) {
                state.mode = before.mode;
                read_bit = MODE_SEQUENTIAL;
                continue;
            }
            const ModelState after_first = state;
            // Only the state is rewound. The mask keeps the first trial's marks, since the two
            // trials mark with different bits.
            state = before;
            std::vector<uint8_t> second;
            trial(x, MODE_INTERLEAVED, read_bit, state, second);
            // Both trials stand in the output side by side before one is dropped.
            if (stream.size() + first.size() + second.size() > STREAM_LIMIT) return {};
            // A tie goes to the interleaved trial: 5 bytes against 5 keeps the second.
            if (first.size() < second.size()) {
                state = after_first;
                stream.insert(stream.end(), first.begin(), first.end());
                read_bit = MODE_SEQUENTIAL;
            } else {
                stream.insert(stream.end(), second.begin(), second.end());
                read_bit = MODE_INTERLEAVED;
            }
        }
        skip(state, POSITION_AFTER_STREAM, stream);
        stream.push_back(CODE_END);
        // The closing skip and end code count towards the limit too. An empty result can only mean
        // refusal, as a finished stream holds at least the end code.
        if (stream.size() > STREAM_LIMIT) return {};
        return stream;
    }

private:
    // Bit k is set where byte k differs: {1, 2, 3, 4} against {1, 9, 3, 5} gives 2 + 8 = 10.
    static int pattern_between(const Cell& a, const Cell& b) {
        int p = 0;
        for (size_t k = 0; k < CELL_BYTES; ++k)
            if (a[k] != b[k]) p |= 1 << k;
        return p;
    }

    static void skip(ModelState& s, uint16_t to, std::vector<uint8_t>& out) {
        // The distance is taken modulo the position range, so a move back to an earlier line
        // becomes a forward one. A distance of 320 is written as 2, 64.
        const uint16_t d = static_cast<uint16_t>(to - s.position) & POSITION_MASK;
        if (d == 0) return;
        out.push_back(static_cast<uint8_t>((d >> 8) * 2));
        out.push_back(static_cast<uint8_t>(d));
        s.position = to;
    }

    static void plain_run(int n, std::vector<uint8_t>& out) {
        // A byte holds at most 63 cells, as 63 * 4 + 1 = 0xFD. A run of 130 becomes 0xFD, 0xFD,
        // 17.
        for (; n >= 63; n -= 63) out.push_back(0xFD);
        if (n > 0) out.push_back(static_cast<uint8_t>(n * 4 + 1));
    }

    // Marks the right-hand cells so that the next column leaves them out. The caller makes sure
    // column x + 1 exists. The limits keep the operand in one byte: 63 * 4 = 252 and 51 * 5 = 255,
    // so 60 interleaved cells become 255, then 45.
    void pair_run(int x, const std::vector<int>& lines, uint8_t mode, std::vector<uint8_t>& out) {
        for (int y : lines) mask_[cell_number(x + 1, y)] |= mode;
        const int unit = mode == MODE_SEQUENTIAL ? 4 : 5;
        const int most = mode == MODE_SEQUENTIAL ? 63 : 51;
        int n = static_cast<int>(lines.size());
        for (; n >= most; n -= most) out.insert(out.end(), {CODE_PAIR_RUN, static_cast<uint8_t>(most * unit)});
        if (n > 0) out.insert(out.end(), {CODE_PAIR_RUN, static_cast<uint8_t>(n * unit)});
    }

    void literal(int x, const std::vector<int>& lines, int pattern, std::vector<uint8_t>& out) {
        size_t i = 0;
        while (i < lines.size()) {
            // The count byte holds n - 2, so 257 cells is the most it can express. 300 cells split
            // into 257 and 43, with count bytes 255 and 41.
            const size_t n = std::min<size_t>(lines.size() - i, 257);
            if (n == 1) {
                out.push_back(static_cast<uint8_t>(pattern << 4 | 0x03));
            } else if (n == 2) {
                out.push_back(static_cast<uint8_t>(pattern << 4 | 0x0B));
            } else {
                out.push_back(static_cast<uint8_t>(pattern << 4 | 0x07));
                out.push_back(static_cast<uint8_t>(n - 2));
            }
            for (size_t j = i; j < i + n; ++j) {
                const Cell c = scene_.get(x, lines[j]);
                for (size_t k = 0; k < CELL_BYTES; ++k)
                    if (pattern & (1 << k)) out.push_back(c[k]);
            }
            i += n;
        }
    }

    // The pairing walk, one cell at a time.
    void runs(int x, const std::vector<int>& lines, uint8_t mode, const Cell& value, std::vector<uint8_t>& out) {
        // Pairs start only at even columns, so x + 1 is at most 79 and no column is both left and
        // right half.
        if (!(fast_ && x % 2 == 0)) {
            plain_run(static_cast<int>(lines.size()), out);
            return;
        }
        bool pairing = true;
        std::vector<int> counted;
        for (int y : lines) {
            const bool pairs = (mask_[cell_number(x + 1, y)] & mode) == 0 && scene_.get(x + 1, y) == value;
            if (pairing && !pairs) {
                // Fewer than four pairing cells are not worth a code of their own: they stay in
                // counted and join the plain run, so 3 pairing and 5 other cells give one run of
                // 8.
                if (counted.size() >= 4) {
                    pair_run(x, counted, mode, out);
                    counted.clear();
                }
                pairing = false;
            } else if (!pairing && pairs) {
                plain_run(static_cast<int>(counted.size()), out);
                counted.clear();
                pairing = true;
            }
            counted.push_back(y);
        }
        // A pairing stretch that reaches the end goes out as a pair run even when it is shorter
        // than four.
        if (pairing) pair_run(x, counted, mode, out);
        else plain_run(static_cast<int>(counted.size()), out);
    }

    void flush(int x, std::vector<int>& group, uint8_t mode, ModelState& s, std::vector<uint8_t>& out) {
        if (group.empty()) return;
        s.position = static_cast<uint16_t>(group.back() * SCREEN_COLUMNS + x + SCREEN_COLUMNS * mode);
        if (s.pattern != 0) literal(x, group, s.pattern, out);
        else runs(x, group, mode, s.last, out);
        group.clear();
    }

    void trial(int x, uint8_t mode, uint8_t read_bit, ModelState& s, std::vector<uint8_t>& out) {
        if (s.mode != mode) {
            out.push_back(CODE_MODE_SWITCH);
            s.mode = mode;
        }
        for (int pass = 0; pass < mode; ++pass) {
            std::vector<int> group;
            bool inside = false;
            for (int y = y1_ + pass; y <= y2_; y += mode) {
                // A left-out cell ends the group, and the next stored cell starts with a skip over
                // the gap.
                if (mask_[cell_number(x, y)] & read_bit) {
                    flush(x, group, mode, s, out);
                    inside = false;
                    continue;
                }
                if (!inside) skip(s, static_cast<uint16_t>(y * SCREEN_COLUMNS + x), out);
                inside = true;
                const Cell cell = scene_.get(x, y);
                const int d = pattern_between(cell, s.last);
                if (d != s.pattern) {
                    // Must come before pattern and last change, because flush codes the old group
                    // with both.
                    flush(x, group, mode, s, out);
                    // The first cell of a stream is written with all four planes, whatever it
                    // shares with the zeroed last.
                    s.pattern = s.pattern == PATTERN_NONE ? 15 : d;
                }
                s.last = cell;
                group.push_back(y);
            }
            // Ends the group with the pass, so it never joins even and odd lines.
            flush(x, group, mode, s, out);
        }
    }

    const Scene& scene_;
    std::vector<uint8_t>& mask_;
    int y1_, y2_;
    bool fast_;
};

// The model's stream for the box in either order (empty when it passes the limit), coded on a
// copy of the scene's mask.
inline std::vector<uint8_t> model_stream(const Scene& s, int x1, int y1, int x2, int y2, bool fast) {
    // The model writes pair marks, which must not reach the scene, because the encoder is run on
    // the same mask afterwards.
    std::vector<uint8_t> mask = s.mask;
    EncoderModel model(s, mask, std::min(y1, y2), std::max(y1, y2), fast);
    return model.encode(std::min(x1, x2), std::max(x1, x2));
}

}  // namespace planox::test
