// zr7 check: finds the first damaged or cut entry, and passes sound containers.
#include <gtest/gtest.h>
#include <random>

#include "tests/support/append_records.h"
#include "tests/support/mag_fixtures.h"
#include "tests/tools/tool_fixtures.h"

namespace planox::test {
namespace {

const std::vector<uint8_t> EMPTY_STREAM{0x00, 0x50, 0x0F};  // skip to 80, end

std::vector<uint8_t> one_image(std::vector<uint8_t> stream, std::array<uint16_t, 4> box = {0, 0, 79, 399}) {
    return container_header("a") + image_entry(1, "a.mag", std::move(stream), box);
}

TEST(Check, FindsEachKindOfDamageAtItsEntry) {
    std::array<uint8_t, 48> grey{};
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        int status;
        std::string says;  // in the message
    } cases[] = {
        {"sound", one_image(EMPTY_STREAM) + palette_entry("p.rgb", grey), 0, "intact, 2 entries"},
        {"undefined code", one_image({0x3F, 0x0F}), 1, "entry 1 at offset 40: image stream damaged at its byte 0"},
        {"no end code", one_image({0x00, 0x50}), 1, "entry 1 at offset 40: image stream has no end code"},
        {"bytes after the end code", one_image({0x00, 0x50, 0x0F, 0x00}), 1, "bytes follow the end code"},
        // skip 32,000 (FA 00) lands below the screen, where a literal cell cannot be stored
        {"store below the screen", one_image({0xFA, 0x00, 0xF3, 1, 2, 3, 4, 0x00, 0x50, 0x0F}), 1,
         "entry 1 at offset 40: image stream damaged at its byte 2"},
        // a pair-run count of 6 in sequential mode is no multiple of 4
        {"pair count", one_image({0xF3, 1, 2, 3, 4, 0x2F, 0x06, 0x0F}), 1,
         "entry 1 at offset 40: image stream damaged at its byte 5"},
        {"box off the screen", one_image(EMPTY_STREAM, {0, 0, 80, 399}), 1, "not a rectangle of the 80 x 400 screen"},
        {"box reversed", one_image(EMPTY_STREAM, {5, 0, 4, 399}), 1, "entry 1 at offset 40: box (5, 0)-(4, 399)"},
        {"unknown type", one_image(EMPTY_STREAM) + std::vector<uint8_t>{7, 0, 0}, 1,
         "entry 2 at offset 70: unknown entry type 7"},
        {"cut palette", container_header("a") + std::vector<uint8_t>(20, 0), 1,
         "entry 1 at offset 40: truncated palette entry"},
        {"not ZR7", std::vector<uint8_t>{'z', 'r', '7'} + std::vector<uint8_t>(37, 0), 1, "not a ZR7 file"},
        {"short header", std::vector<uint8_t>{'Z', 'R', '7', 0, 0}, 1, "header is cut short"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        write_file(dir / "c.zr7", c.file);
        RunResult r = run_zr7({"check", dir / "c.zr7"});
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.out << r.err;
        EXPECT_NE((r.out + r.err).find(c.says), std::string::npos) << c.what << ": " << r.out << r.err;
    }
}

// A fault is a partial tail, with repair advised, only when the record of an unfinished append
// accounts for it; any other is damage, named without either.
TEST(Check, CallsOnlyARecordedTailPartial) {
    const std::vector<uint8_t> sound = one_image(EMPTY_STREAM);
    const std::vector<uint8_t> next = image_entry(1, "b.mag", EMPTY_STREAM);
    const std::string next_bytes(next.begin(), next.end());
    const std::vector<uint8_t> partial = sound + std::vector<uint8_t>(next.begin(), next.begin() + 20);
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        bool recorded;
        bool partial_tail;
    } cases[] = {
        {"recorded partial entry", partial, true, true},
        {"unrecorded partial entry", partial, false, false},
        {"unknown type", sound + std::vector<uint8_t>{9, 0, 0}, false, false},
        {"a size past the end, recorded elsewhere", sound + next + std::vector<uint8_t>{1}, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        write_file(dir / "c.zr7", c.file);
        if (c.recorded) put_append_record(dir / "c.zr7", append_record_for(dir / "c.zr7", sound.size(), next_bytes));
        RunResult r = run_zr7({"check", dir / "c.zr7"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.find("partial tail") != std::string::npos, c.partial_tail) << r.err;
        EXPECT_EQ(r.err.find("repair") != std::string::npos, c.partial_tail) << r.err;
        EXPECT_EQ(r.err.find("damage that no unfinished append accounts for") != std::string::npos, !c.partial_tail)
            << r.err;
    }
}

class CheckPlanoxContainer : public ::testing::Test {
protected:
    void SetUp() override {
        std::mt19937 rng(21);
        write_mag_file(dir / "a.mag", random_picture(rng, 0, 0, 64, 40));
        write_mag_file(dir / "b.mag", random_picture(rng, 16, 8, 48, 24));
        RunOptions options;
        options.cwd = dir.path();
        ASSERT_EQ(run_planox({"t", "a"}, options).status, 0);
        ASSERT_EQ(run_planox({"-H", "t", "b", "a"}, options).status, 0);
        std::string text = read_file(dir / "t.zr7");
        file.assign(text.begin(), text.end());
        // The first entry is an image entry: 27 bytes before its N data bytes.
        last_offset = 40 + 27 + (file[65] | file[66] << 8);
        ASSERT_LT(last_offset, file.size());
        ASSERT_EQ(file[last_offset], 4);  // difference, fast
    }
    TempDir dir;
    std::vector<uint8_t> file;
    size_t last_offset = 0;
};

TEST_F(CheckPlanoxContainer, PassesAsWrittenAndFindsACutAtEveryOffsetOfTheLastEntry) {
    RunResult whole = run_zr7({"check", dir / "t.zr7"});
    ASSERT_EQ(whole.status, 0) << whole.err;
    std::string where = "entry 2 at offset " + std::to_string(last_offset);
    for (size_t size = last_offset + 1; size < file.size(); ++size) {
        write_file(dir / "cut.zr7", std::vector<uint8_t>(file.begin(), file.begin() + static_cast<long>(size)));
        RunResult r = run_zr7({"check", dir / "cut.zr7"});
        ASSERT_EQ(r.status, 1) << "cut to " << size;
        ASSERT_NE(r.err.find(where), std::string::npos) << "cut to " << size << ": " << r.err;
    }
    // Cut exactly between entries, the container is whole again with one entry.
    write_file(dir / "cut.zr7", std::vector<uint8_t>(file.begin(), file.begin() + static_cast<long>(last_offset)));
    EXPECT_EQ(run_zr7({"check", dir / "cut.zr7"}).status, 0);
}

TEST_F(CheckPlanoxContainer, FindsADamagedStreamByte) {
    // The first code of a stream; 0x3F is a first byte no code has.
    std::vector<uint8_t> damaged = file;
    damaged[40 + 27] = 0x3F;
    write_file(dir / "bad.zr7", damaged);
    RunResult r = run_zr7({"check", dir / "bad.zr7"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("entry 1 at offset 40: image stream damaged at its byte 0"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace planox::test
