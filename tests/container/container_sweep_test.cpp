// Deterministic damage sweeps over containers that planox made from the samples: prefixes, bit
// flips and 4-byte stamps, each walked entry by entry with every image stream replayed. Every
// variant is a vector of exactly its size, so AddressSanitizer sees a read past its end.
//
// What the rules fix, and the sweeps hold the walker and the reader to:
//   - an entry's length follows from its type byte and size field alone: damage anywhere else
//     (header after the magic, names, boxes, stream bytes) leaves the walk unchanged;
//   - a file cut inside an entry ends the walk there, with the whole entries before it;
//   - a sound stream cut short never reaches its end code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/working_image.h"
#include "container/entry_walk.h"
#include "encoder/stream_codes.h"
#include "encoder/stream_reader.h"
#include "tests/support/run_program.h"

namespace planox {
namespace {

namespace fs = std::filesystem;

constexpr size_t SWEEP_SPAN = 10000;           // flips and stamps reach this far into each file
constexpr size_t SPREAD_OFFSETS = 150;         // further offsets taken per file beyond the fields
constexpr size_t STREAM_PREFIXES = 120;        // cut points per stream
constexpr uint8_t STAMPS[] = {0x00, 0x7F, 0xFF};
constexpr size_t STAMP_BYTES = 4;
constexpr size_t IMAGE_SIZE_FIELD = 25;        // from the type byte: type 1, name 16, box 8
constexpr size_t DIFFERENCE_SIZE_FIELD = 41;   // type 1, name 16, reference 16, box 8

// Entry boundaries by the layout rule (type byte, fixed fields, size field), not by the walker.
struct Layout {
    size_t offset, fixed, length;
};

std::vector<Layout> layout_of(const std::vector<uint8_t>& file) {
    std::vector<Layout> entries;
    size_t at = HEADER_BYTES;
    while (at < file.size()) {
        const uint8_t type = file[at];
        size_t fixed = 0, size_field = 0;
        if (type == ENTRY_PALETTE) {
            entries.push_back({at, PALETTE_ENTRY_BYTES, PALETTE_ENTRY_BYTES});
            at += PALETTE_ENTRY_BYTES;
            continue;
        }
        if (type == ENTRY_IMAGE || type == ENTRY_IMAGE_FAST) {
            fixed = IMAGE_ENTRY_FIXED_BYTES;
            size_field = IMAGE_SIZE_FIELD;
        } else {
            fixed = DIFFERENCE_ENTRY_FIXED_BYTES;
            size_field = DIFFERENCE_SIZE_FIELD;
        }
        if (at + fixed > file.size()) break;  // only sound files are laid out
        const size_t n = file[at + size_field] | file[at + size_field + 1] << 8;
        entries.push_back({at, fixed, fixed + n});
        at += fixed + n;
    }
    return entries;
}

// One container per job list, made by planox from the samples.
struct Made {
    std::string name;
    std::vector<uint8_t> bytes;
};

const std::vector<Made>& containers() {
    static const std::vector<Made> made = [] {
        const std::pair<const char*, const char*> lists[] = {
            // every kind of entry: image, fast image, difference, pair, moving area, palettes
            {"every kind", "title\n-H flat\ntitle2 title\nlow&high\n-S25,120,32,167 -F2,12,4 sprite\n-R pal.rgb\n"
                           "-R -M0,100,3 title&pal.rgb\n"},
            // fast differences and areas
            {"fast areas", "-H -S20,100,50,250 sprite flat\n-H -S0,0,79,199 -S10,200,59,399 title2 title\n"
                           "-H low&high\n"},
        };
        std::vector<Made> out;
        test::TempDir dir;
        const fs::path samples = fs::path(PLANOX_SOURCE_DIR) / "samples";
        for (const auto& [name, jobs] : lists) {
            test::write_file(dir / "jobs.rsp", std::string(jobs));
            fs::remove(dir / "made.zr7");
            test::RunOptions options;
            options.cwd = samples;
            test::RunResult run = test::run_planox({(dir / "made").string(), std::string("@") + (dir / "jobs.rsp").string()}, options);
            EXPECT_EQ(run.status, 0) << name << ": " << run.err;
            std::string bytes = test::read_file(dir / "made.zr7");
            out.push_back({name, std::vector<uint8_t>(bytes.begin(), bytes.end())});
        }
        return out;
    }();
    return made;
}

// The walk in a comparable form: status, fault offset and every entry's place and fields.
struct WalkSummary {
    WalkStatus status;
    size_t fault;
    std::vector<std::pair<size_t, size_t>> entries;  // offset, length
    bool operator==(const WalkSummary&) const = default;
};

// Walks `file`, checks that the entries tile it from the header on with their fields inside the
// file, and replays the image streams of the entries that overlap bytes [from, to) (all of them by
// default: entries away from the damage hold the bytes already replayed whole).
::testing::AssertionResult walk_and_replay(const std::vector<uint8_t>& file, WalkSummary* summary = nullptr,
                                           size_t* sound_streams = nullptr, size_t from = 0, size_t to = SIZE_MAX) {
    ContainerWalk walk = walk_container(file);
    WalkSummary s{walk.status, walk.fault_offset, {}};
    size_t next = HEADER_BYTES;
    static std::vector<uint8_t> screen(IMAGE_BYTES);
    size_t sound = 0;
    for (const ContainerEntry& e : walk.entries) {
        if (e.offset != next) return ::testing::AssertionFailure() << "entry at " << e.offset << ", wanted " << next;
        if (e.data.data() + e.data.size() > file.data() + e.offset + e.length || e.offset + e.length > file.size())
            return ::testing::AssertionFailure() << "entry at " << e.offset << " reaches past itself";
        next = e.offset + e.length;
        s.entries.emplace_back(e.offset, e.length);
        if (e.type == ENTRY_PALETTE || e.offset + e.length <= from || e.offset >= to) continue;
        StreamReplay replay = decode_stream(e.data, WorkingImage(screen.data(), IMAGE_BYTES));
        if (replay.status == StreamStatus::ok && replay.end == e.data.size()) ++sound;
    }
    if (walk.status != WalkStatus::ok && walk.status != WalkStatus::not_zr7 && walk.status != WalkStatus::short_header &&
        walk.fault_offset != next)
        return ::testing::AssertionFailure() << "fault at " << walk.fault_offset << " after entries ending at " << next;
    if (summary) *summary = s;
    if (sound_streams) *sound_streams = sound;
    return ::testing::AssertionSuccess();
}

size_t image_entries(const std::vector<Layout>& layout, const std::vector<uint8_t>& file) {
    return static_cast<size_t>(std::count_if(layout.begin(), layout.end(),
                                             [&](const Layout& l) { return file[l.offset] != ENTRY_PALETTE; }));
}

class ContainerSweep : public ::testing::TestWithParam<size_t> {
protected:
    const Made& made() const { return containers()[GetParam()]; }
};

// What planox wrote walks to its end, every stream replays whole, and the layout rule agrees.
TEST_P(ContainerSweep, TheMadeContainerIsSound) {
    const std::vector<uint8_t>& file = made().bytes;
    ASSERT_GT(file.size(), HEADER_BYTES);
    std::vector<Layout> layout = layout_of(file);
    WalkSummary summary;
    size_t sound = 0;
    ASSERT_TRUE(walk_and_replay(file, &summary, &sound));
    EXPECT_EQ(summary.status, WalkStatus::ok);
    ASSERT_EQ(summary.entries.size(), layout.size());
    for (size_t i = 0; i < layout.size(); ++i) {
        EXPECT_EQ(summary.entries[i].first, layout[i].offset) << i;
        EXPECT_EQ(summary.entries[i].second, layout[i].length) << i;
    }
    EXPECT_EQ(sound, image_entries(layout, file));
}

// Every cut inside the header and inside each entry's fixed fields, a spread of cuts inside the
// data: the walk keeps exactly the entries that end at or before the cut.
TEST_P(ContainerSweep, EveryPrefixKeepsTheWholeEntriesBeforeTheCut) {
    const std::vector<uint8_t>& file = made().bytes;
    const std::vector<Layout> layout = layout_of(file);
    std::vector<size_t> cuts;
    for (size_t at = 0; at <= HEADER_BYTES; ++at) cuts.push_back(at);
    for (const Layout& l : layout) {
        for (size_t at = l.offset; at <= l.offset + l.fixed && at <= file.size(); ++at) cuts.push_back(at);
        const size_t data = l.length - l.fixed;
        for (size_t k = 1; k < 8 && data > 0; ++k) cuts.push_back(l.offset + l.fixed + data * k / 8);
        cuts.push_back(l.offset + l.length - 1);
    }
    for (size_t cut : cuts) {
        std::vector<uint8_t> prefix(file.begin(), file.begin() + static_cast<long>(cut));
        WalkSummary summary;
        // The entries before the cut hold the bytes replayed whole above: only the walk is new.
        ASSERT_TRUE(walk_and_replay(prefix, &summary, nullptr, cut, cut)) << made().name << " cut to " << cut;
        if (cut < ZR7_MAGIC_BYTES) {
            EXPECT_EQ(summary.status, WalkStatus::not_zr7) << cut;
            continue;
        }
        if (cut < HEADER_BYTES) {
            EXPECT_EQ(summary.status, WalkStatus::short_header) << cut;
            continue;
        }
        size_t whole = 0;
        while (whole < layout.size() && layout[whole].offset + layout[whole].length <= cut) ++whole;
        EXPECT_EQ(summary.entries.size(), whole) << made().name << " cut to " << cut;
        const bool at_boundary = whole == layout.size() || layout[whole].offset == cut;
        EXPECT_EQ(summary.status, at_boundary ? WalkStatus::ok : WalkStatus::truncated) << made().name << " cut to " << cut;
    }
}

// Offsets of the header and of every entry's fixed fields, then a spread up to SWEEP_SPAN.
std::vector<size_t> sweep_offsets(const std::vector<uint8_t>& file, const std::vector<Layout>& layout) {
    const size_t limit = std::min(file.size(), SWEEP_SPAN);
    std::vector<size_t> offsets;
    for (size_t at = 0; at < std::min(HEADER_BYTES, limit); ++at) offsets.push_back(at);
    for (const Layout& l : layout)
        for (size_t at = l.offset; at < l.offset + l.fixed && at < limit; ++at) offsets.push_back(at);
    const size_t step = std::max<size_t>(1, limit / SPREAD_OFFSETS);
    for (size_t at = HEADER_BYTES; at < limit; at += step) offsets.push_back(at);
    std::sort(offsets.begin(), offsets.end());
    offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
    return offsets;
}

// True when bytes [from, to) hold neither the magic, nor a type byte, nor a size field: damage
// there must not change where the entries lie.
bool only_payload(const std::vector<Layout>& layout, const std::vector<uint8_t>& file, size_t from, size_t to) {
    if (from < ZR7_MAGIC_BYTES) return false;
    for (const Layout& l : layout) {
        if (from <= l.offset && l.offset < to) return false;
        if (file[l.offset] == ENTRY_PALETTE) continue;
        const size_t size_at = l.offset + l.fixed - 2;
        if (from < size_at + 2 && size_at < to) return false;
    }
    return true;
}

void sweep_damage(const Made& made, const std::vector<uint8_t>& stamps, bool flips) {
    const std::vector<uint8_t>& good = made.bytes;
    const std::vector<Layout> layout = layout_of(good);
    WalkSummary intact;
    ASSERT_TRUE(walk_and_replay(good, &intact));
    std::vector<uint8_t> file = good;
    for (size_t at : sweep_offsets(good, layout)) {
        std::vector<std::pair<size_t, std::vector<uint8_t>>> variants;  // where the damage ends, bytes
        if (flips) {
            for (int bit = 0; bit < 8; ++bit) variants.push_back({at + 1, {static_cast<uint8_t>(good[at] ^ (1u << bit))}});
        }
        const size_t end = std::min(at + STAMP_BYTES, good.size());
        for (uint8_t stamp : stamps) variants.push_back({end, std::vector<uint8_t>(end - at, stamp)});
        for (const auto& [to, bytes] : variants) {
            std::copy(bytes.begin(), bytes.end(), file.begin() + static_cast<long>(at));
            WalkSummary summary;
            ASSERT_TRUE(walk_and_replay(file, &summary, nullptr, at, to)) << made.name << " damaged at " << at;
            if (at < ZR7_MAGIC_BYTES) {
                EXPECT_EQ(summary.status, WalkStatus::not_zr7) << made.name << " damaged at " << at;
            } else if (only_payload(layout, good, at, to)) {
                EXPECT_TRUE(summary == intact) << made.name << " damaged at " << at;
            }
            std::copy(good.begin() + static_cast<long>(at), good.begin() + static_cast<long>(to),
                      file.begin() + static_cast<long>(at));
        }
    }
}

TEST_P(ContainerSweep, BitFlipsMoveEntriesOnlyThroughTypesAndSizes) { sweep_damage(made(), {}, true); }

TEST_P(ContainerSweep, StampsMoveEntriesOnlyThroughTypesAndSizes) {
    sweep_damage(made(), std::vector<uint8_t>(std::begin(STAMPS), std::end(STAMPS)), false);
}

// A sound stream cut anywhere before its end code runs out of data: the reader never takes a
// byte past the cut and never reports the cut stream whole.
TEST_P(ContainerSweep, EveryStreamCutShortIsTruncated) {
    const std::vector<uint8_t>& file = made().bytes;
    std::vector<uint8_t> screen(IMAGE_BYTES);
    for (const Layout& l : layout_of(file)) {
        if (file[l.offset] == ENTRY_PALETTE) continue;
        const std::vector<uint8_t> stream(file.begin() + static_cast<long>(l.offset + l.fixed),
                                          file.begin() + static_cast<long>(l.offset + l.length));
        const size_t step = std::max<size_t>(1, stream.size() / STREAM_PREFIXES);
        for (size_t cut = 0; cut < stream.size(); cut += (cut < 16 ? 1 : step)) {
            std::vector<uint8_t> prefix(stream.begin(), stream.begin() + static_cast<long>(cut));
            StreamReplay replay = decode_stream(prefix, WorkingImage(screen.data(), IMAGE_BYTES));
            ASSERT_EQ(replay.status, StreamStatus::truncated) << made().name << " entry " << l.offset << " cut " << cut;
            ASSERT_EQ(replay.offset, cut);
        }
        std::vector<uint8_t> short_by_one(stream.begin(), stream.end() - 1);
        EXPECT_EQ(decode_stream(short_by_one, WorkingImage(screen.data(), IMAGE_BYTES)).status, StreamStatus::truncated);
    }
}

INSTANTIATE_TEST_SUITE_P(MadeFromSamples, ContainerSweep, ::testing::Range<size_t>(0, 2),
                         [](const ::testing::TestParamInfo<size_t>& param_info) {
                             return param_info.param == 0 ? std::string("EveryKind") : std::string("FastAreas");
                         });

// Inputs that once made the fuzzers fail: tests/crashers/stream holds image streams,
// tests/crashers/container whole containers. Each replays without a fault of its own.
TEST(Crashers, StreamAndContainerInputsAreReadOrRefused) {
    const fs::path root = fs::path(PLANOX_SOURCE_DIR) / "tests" / "crashers";
    size_t replayed = 0;
    std::vector<uint8_t> screen(IMAGE_BYTES);
    std::vector<uint8_t> stored(CELL_COUNT);
    for (const char* kind : {"stream", "container"}) {
        if (!fs::exists(root / kind)) continue;
        for (const auto& e : fs::directory_iterator(root / kind)) {
            std::string text = test::read_file(e.path());
            std::vector<uint8_t> bytes(text.begin(), text.end());
            if (std::string(kind) == "stream") {
                StreamReplay replay = decode_stream(bytes, WorkingImage(screen.data(), IMAGE_BYTES), stored);
                EXPECT_LE(replay.status == StreamStatus::ok ? replay.end : replay.offset, bytes.size()) << e.path();
            } else {
                EXPECT_TRUE(walk_and_replay(bytes)) << e.path();
            }
            ++replayed;
        }
    }
    if (replayed == 0) GTEST_SKIP() << "no stream or container crashers recorded";
}

}  // namespace
}  // namespace planox
