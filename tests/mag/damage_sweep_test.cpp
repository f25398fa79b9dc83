// Deterministic damage sweeps over the samples and a few files built in code: every prefix, bit
// flips and 4-byte stamps. Each damaged file must be decoded or refused without any read outside
// its own bytes (every variant is a vector of exactly its size, so AddressSanitizer sees a stray
// read), and what it writes must stay where its header places it. The header region gets every
// variant; further on, the sweep takes evenly spread offsets so each file stays well under a second.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "driver/mag_load.h"
#include "mag/mag_decoder.h"
#include "mag/mag_reader.h"
#include "mag/mag_writer.h"
#include "tests/support/mag_fixtures.h"
#include "tests/support/run_program.h"

namespace planox {
namespace {

namespace fs = std::filesystem;

constexpr uint8_t SENTINEL = 0xA5;            // what the screen holds before a decode
constexpr size_t HEADER_FIELD_BYTES = 32;     // header start mark to the pixel size field
constexpr size_t HEADER_WITH_PALETTE = 80;    // the fields and the 48 palette bytes
constexpr size_t FLIP_SPAN = 10000;           // the sweep's reach into each file
constexpr size_t SPREAD_OFFSETS = 100;        // offsets past the header taken per file
constexpr uint8_t STAMPS[] = {0x00, 0x7F, 0xFF};
constexpr size_t STAMP_BYTES = 4;

struct Subject {
    std::string name;
    std::vector<uint8_t> bytes;
    bool all_visible = true;  // false: its last bytes belong to cells right of the frame, never read
};

std::vector<Subject> make_subjects() {
    std::vector<Subject> all;
    std::vector<fs::path> samples;
    for (const auto& e : fs::directory_iterator(fs::path(PLANOX_SOURCE_DIR) / "samples"))
        if (e.path().extension() == ".mag") samples.push_back(e.path());
    std::sort(samples.begin(), samples.end());
    for (const fs::path& p : samples) {
        std::string bytes = test::read_file(p);
        all.push_back({p.filename().string(), std::vector<uint8_t>(bytes.begin(), bytes.end()), true});
    }
    std::mt19937 rng(61);
    all.push_back({"placed 77x30", write_mag(test::random_picture(rng, 100, 50, 77, 30)), true});
    all.push_back({"clipped at the right", write_mag(test::random_picture(rng, 600, 370, 90, 30)), false});
    all.push_back({"1,280 wide", write_mag(test::random_picture(rng, 0, 0, 1280, 6)), false});
    MagPicture low_modes = test::random_picture(rng, 8, 8, 40, 20);
    low_modes.mode = 0x79;  // 200-line and the ignored bits
    all.push_back({"mode bits that are ignored", write_mag(low_modes), true});
    return all;
}

const std::vector<Subject>& subjects() {
    static const std::vector<Subject> all = make_subjects();
    return all;
}

// The screen columns and lines a file may write, read from its header by the placement rule:
// corners put in order, whole cells, clipped at the 80 x 400 frame. Empty when it writes nothing.
struct Frame {
    size_t first_column = 0, end_column = 0, first_line = 0, end_line = 0;
};

std::optional<Frame> frame_of(const std::vector<uint8_t>& file) {
    size_t h = 0;
    while (h < file.size() && h < MAG_HEADER_SEARCH_LIMIT && file[h] != 0) ++h;
    if (h >= file.size() || h >= MAG_HEADER_SEARCH_LIMIT || file.size() - h < HEADER_FIELD_BYTES) return std::nullopt;
    auto u16 = [&](size_t field) { return static_cast<size_t>(file[h + field] | file[h + field + 1] << 8); };
    size_t x0 = u16(test::MAG_FIELD_X_START), x1 = u16(test::MAG_FIELD_X_END);
    size_t y0 = u16(test::MAG_FIELD_Y_START), y1 = u16(test::MAG_FIELD_Y_END);
    if (x0 > x1) std::swap(x0, x1);
    if (y0 > y1) std::swap(y0, y1);
    Frame f{x0 / 8, std::min<size_t>(((x1 | 7) + 1) / 8, SCREEN_COLUMNS), y0, std::min<size_t>(y1 + 1, SCREEN_LINES)};
    if (f.first_column >= f.end_column || f.first_line >= f.end_line) return std::nullopt;
    return f;
}

// The screen of the last decode.
std::vector<uint8_t>& screen_of_last_decode() {
    static std::vector<uint8_t> screen(IMAGE_BYTES);
    return screen;
}

// Decodes `file` on a screen of sentinel bytes; fails when a byte outside the file's frame
// changed, or when a refused header changed anything at all.
::testing::AssertionResult decodes_within_frame(const std::vector<uint8_t>& file, MagStatus* outcome = nullptr) {
    std::vector<uint8_t>& screen = screen_of_last_decode();
    std::fill(screen.begin(), screen.end(), SENTINEL);
    MagStatus got = decode_mag(test::as_image(screen), file, 0);
    if (outcome) *outcome = got;
    std::optional<Frame> frame = is_header_refusal(got) ? std::nullopt : frame_of(file);
    // Whole ranges at a time: a column outside the frame, or the lines above and below it.
    static const std::vector<uint8_t> untouched(COLUMN_BYTES, SENTINEL);
    auto unchanged = [&](size_t column, size_t from_line, size_t to_line) {
        if (from_line >= to_line) return true;
        const size_t at = cell_offset(static_cast<int>(column), static_cast<int>(from_line));
        return std::memcmp(screen.data() + at, untouched.data(), (to_line - from_line) * CELL_BYTES) == 0;
    };
    for (size_t column = 0; column < SCREEN_COLUMNS; ++column) {
        const bool inside = frame && column >= frame->first_column && column < frame->end_column;
        const bool kept = inside ? unchanged(column, 0, frame->first_line) &&
                                       unchanged(column, frame->end_line, SCREEN_LINES)
                                 : unchanged(column, 0, SCREEN_LINES);
        if (!kept) return ::testing::AssertionFailure() << "column " << column << " written outside the image's frame";
    }
    return ::testing::AssertionSuccess();
}

// Every offset of the header region, then SPREAD_OFFSETS offsets spread evenly up to `limit`.
std::vector<size_t> sweep_offsets(size_t header_end, size_t limit) {
    std::vector<size_t> offsets;
    for (size_t at = 0; at < std::min(header_end, limit); ++at) offsets.push_back(at);
    if (limit > header_end) {
        const size_t span = limit - header_end;
        const size_t step = std::max<size_t>(1, span / SPREAD_OFFSETS);
        for (size_t at = header_end; at < limit; at += step) offsets.push_back(at);
        offsets.push_back(limit - 1);  // the very last byte of the data
    }
    return offsets;
}

class DamageSweep : public ::testing::TestWithParam<size_t> {
protected:
    const Subject& subject() const { return subjects()[GetParam()]; }
};

// A file cut anywhere is refused: before its header fields are whole the header is rejected, after
// that the data runs out (the last byte of a file whose cells are all on the screen is pixel data
// the decoder needs). When the last cells lie right of the frame, their pixel bytes are never read:
// once a prefix decodes, every longer one does, to the same screen as the whole file.
TEST_P(DamageSweep, PrefixesAreRefusedUntilOnlyUnreadBytesAreMissing) {
    const std::vector<uint8_t>& good = subject().bytes;
    const size_t h = test::header_start(good);
    MagStatus outcome;
    ASSERT_TRUE(decodes_within_frame(good, &outcome));
    ASSERT_EQ(outcome, MagStatus::ok) << subject().name;
    const std::vector<uint8_t> whole = screen_of_last_decode();
    bool decoded_before = false;
    for (size_t length : sweep_offsets(h + HEADER_WITH_PALETTE, good.size())) {
        std::vector<uint8_t> cut = test::cut_to(good, length);
        ASSERT_TRUE(decodes_within_frame(cut, &outcome)) << subject().name << " cut to " << length;
        if (length < h + HEADER_FIELD_BYTES) {
            ASSERT_TRUE(is_header_refusal(outcome)) << subject().name << " cut to " << length;
        } else if (subject().all_visible || decoded_before) {
            ASSERT_EQ(outcome, decoded_before ? MagStatus::ok : MagStatus::damaged)
                << subject().name << " cut to " << length;
        } else {
            ASSERT_FALSE(is_header_refusal(outcome)) << subject().name << " cut to " << length;
        }
        if (outcome == MagStatus::ok) {
            decoded_before = true;
            ASSERT_TRUE(screen_of_last_decode() == whole) << subject().name << " cut to " << length;
        }
    }
    if (!subject().all_visible) {
        EXPECT_TRUE(decoded_before) << "no prefix left out only unread bytes";
    }
}

TEST_P(DamageSweep, BitFlipsStayInsideTheFileAndTheFrame) {
    const std::vector<uint8_t>& good = subject().bytes;
    const size_t h = test::header_start(good);
    const size_t mode_at = h + test::MAG_FIELD_MODE;
    std::vector<uint8_t> file = good;
    for (size_t at : sweep_offsets(h + HEADER_WITH_PALETTE, std::min(good.size(), FLIP_SPAN))) {
        for (int bit = 0; bit < 8; ++bit) {
            file[at] ^= static_cast<uint8_t>(1u << bit);
            MagStatus outcome;
            ASSERT_TRUE(decodes_within_frame(file, &outcome)) << subject().name << " byte " << at << " bit " << bit;
            // A mode bit for 256 or 8 colours refuses the file; the other mode bits change nothing.
            if (at == mode_at) {
                const bool refused_mode = (MAG_MODE_REJECTED_BITS >> bit) & 1;
                EXPECT_EQ(outcome, refused_mode ? MagStatus::not_16_colours : MagStatus::ok)
                    << subject().name << " mode bit " << bit;
            }
            file[at] = good[at];
        }
    }
}

TEST_P(DamageSweep, StampsOfZeroMiddleAndFullBytesStayInsideTheFileAndTheFrame) {
    const std::vector<uint8_t>& good = subject().bytes;
    const size_t h = test::header_start(good);
    std::vector<uint8_t> file = good;
    for (size_t at : sweep_offsets(h + HEADER_WITH_PALETTE, std::min(good.size(), FLIP_SPAN))) {
        const size_t end = std::min(at + STAMP_BYTES, file.size());
        for (uint8_t stamp : STAMPS) {
            std::fill(file.begin() + static_cast<long>(at), file.begin() + static_cast<long>(end), stamp);
            ASSERT_TRUE(decodes_within_frame(file)) << subject().name << " stamp " << int(stamp) << " at " << at;
        }
        std::copy(good.begin() + static_cast<long>(at), good.begin() + static_cast<long>(end),
                  file.begin() + static_cast<long>(at));
    }
}

INSTANTIATE_TEST_SUITE_P(SamplesAndFixtures, DamageSweep, ::testing::Range<size_t>(0, subjects().size()),
                         [](const ::testing::TestParamInfo<size_t>& param_info) {
                             std::string name = subjects()[param_info.param].name;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

// The loader turns what the decoder refuses into result 4, for one file and for either file of a
// pair, and accepts the undamaged files.
TEST(DamageSweepLoad, RefusedVariantsGiveResultFour) {
    test::TempDir dir;
    std::mt19937 rng(62);
    const std::vector<uint8_t> good = write_mag(test::random_picture(rng, 0, 0, 96, 40));
    const size_t h = test::header_start(good);
    std::vector<uint8_t> cut_header = test::cut_to(good, h + HEADER_FIELD_BYTES - 1);
    std::vector<uint8_t> cut_data = test::cut_to(good, good.size() - 1);
    std::vector<uint8_t> eight_colours = good;
    eight_colours[h + test::MAG_FIELD_MODE] |= 0x02;
    std::vector<uint8_t> flag_b_gone = good;
    test::set_header_u32(flag_b_gone, test::MAG_FIELD_FLAG_B, 0xFFFFFFF0u);
    std::vector<uint8_t> image(IMAGE_BYTES);

    test::write_file(dir / "good.mag", good);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(load_mag(test::as_image(image), (dir / "good.mag").string(), ""), RESULT_OK);
    EXPECT_EQ(load_mag(test::as_image(image), (dir / "good.mag").string(), (dir / "good.mag").string()), RESULT_OK);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

    for (const auto* bad : {&cut_header, &cut_data, &eight_colours, &flag_b_gone}) {
        test::write_file(dir / "bad.mag", *bad);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(load_mag(test::as_image(image), (dir / "bad.mag").string(), ""), RESULT_BAD_MAG);
        EXPECT_EQ(load_mag(test::as_image(image), (dir / "good.mag").string(), (dir / "bad.mag").string()),
                  RESULT_BAD_MAG);
        EXPECT_EQ(load_mag(test::as_image(image), (dir / "bad.mag").string(), (dir / "good.mag").string()),
                  RESULT_BAD_MAG);
        EXPECT_NE(::testing::internal::GetCapturedStderr(), "");
    }
}

// Inputs that once made the fuzzers fail (tests/crashers/mag, in the fuzz target's form: a split
// byte, then one file or both files of a pair) decode or are refused, and stay in their frame.
TEST(Crashers, MagInputsAreDecodedOrRefused) {
    const fs::path dir = fs::path(PLANOX_SOURCE_DIR) / "tests" / "crashers" / "mag";
    if (!fs::exists(dir)) GTEST_SKIP() << "no MAG crashers recorded";
    size_t replayed = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
        std::string bytes = test::read_file(e.path());
        if (bytes.empty()) continue;
        const size_t rest = bytes.size() - 1;
        const uint8_t split = static_cast<uint8_t>(bytes[0]);
        const size_t first_size = split == 0 ? rest : rest * split / 256;
        std::vector<uint8_t> first(bytes.begin() + 1, bytes.begin() + 1 + static_cast<long>(first_size));
        std::vector<uint8_t> second(bytes.begin() + 1 + static_cast<long>(first_size), bytes.end());
        EXPECT_TRUE(decodes_within_frame(first)) << e.path().filename();
        std::vector<uint8_t> image(IMAGE_BYTES, 0);
        if (split != 0 && decode_mag(test::as_image(image), first, 0) == MagStatus::ok)
            (void)decode_mag(test::as_image(image), second, 1);
        ++replayed;
    }
    if (replayed == 0) GTEST_SKIP() << "no MAG crashers recorded";
}

}  // namespace
}  // namespace planox
