// Loads through the memo of a run must be indistinguishable from loads without it: same result,
// same message, same image, whatever was loaded before and whatever changed on disk since.
#include <gtest/gtest.h>

#include <random>

#include "driver/mag_load.h"
#include "mag/load_memo.h"
#include "mag/mag_reader.h"
#include "tests/support/mag_fixtures.h"
#include "tests/support/run_program.h"

namespace planox {
namespace {

struct Outcome {
    Result result;
    std::string err;
    std::vector<uint8_t> image;
};

Outcome load(const std::string& first, const std::string& second, LoadMemo* memo) {
    Outcome o{RESULT_OK, "", std::vector<uint8_t>(IMAGE_BYTES, 0xA5)};
    ::testing::internal::CaptureStderr();
    o.result = load_mag(test::as_image(o.image), first, second, memo);
    o.err = ::testing::internal::GetCapturedStderr();
    return o;
}

TEST(LoadMemo, LoadsMatchLoadsWithoutItOverARandomRun) {
    std::mt19937 rng(7);
    test::TempDir dir;
    const MagPicture whole = test::random_picture(rng, 0, 0, 640, 400);
    const auto [low, high] = test::split_pair(test::random_picture(rng, 80, 40, 200, 100));
    // What a name can hold: good files of each kind, a file cut short, and nothing at all.
    const std::vector<std::vector<uint8_t>> contents = {
        write_mag(whole), write_mag(test::random_picture(rng, 8, 16, 120, 60)), write_mag(low), write_mag(high),
        test::cut_to(write_mag(whole), 3000), {},
    };
    const std::vector<std::string> names = {"a.mag", "b.mag", "c.mag", "d.mag"};
    auto put = [&](const std::string& name, size_t content) {
        std::filesystem::remove(dir / name);
        if (!contents[content].empty()) test::write_file(dir / name, contents[content]);
    };
    for (size_t i = 0; i < names.size(); ++i) put(names[i], i);

    LoadMemo memo;
    int compared_images = 0;
    for (int step = 0; step < 400; ++step) {
        // Now and then a name gets other bytes (or disappears) between two loads.
        if (rng() % 4 == 0) put(names[rng() % names.size()], rng() % contents.size());
        const std::string first = (dir / names[rng() % names.size()]).string();
        const std::string second = rng() % 2 ? (dir / names[rng() % names.size()]).string() : "";
        const Outcome plain = load(first, second, nullptr);
        const Outcome memoised = load(first, second, &memo);
        ASSERT_EQ(memoised.result, plain.result) << "step " << step << ": " << first << " & " << second;
        ASSERT_EQ(memoised.err, plain.err) << "step " << step;
        if (plain.result == RESULT_OK) {
            ASSERT_EQ(memoised.image, plain.image) << "step " << step;
            ++compared_images;
        }
    }
    EXPECT_GT(compared_images, 50);  // the run did exercise successful loads, kept and not
}

// A refusal of the first file comes before the second file is opened, also when the memo knows
// the first file from a pair; and a second file that changed is decoded afresh.
TEST(LoadMemo, KnownFirstFileStillMeetsTheSecondFilesFate) {
    std::mt19937 rng(11);
    test::TempDir dir;
    const auto [low, high] = test::split_pair(test::random_picture(rng, 0, 0, 160, 80));
    test::write_file(dir / "low.mag", write_mag(low));
    test::write_file(dir / "high.mag", write_mag(high));
    const std::string low_name = (dir / "low.mag").string(), high_name = (dir / "high.mag").string();
    const std::string missing = (dir / "none.mag").string();

    LoadMemo memo;
    ASSERT_EQ(load(low_name, high_name, &memo).result, RESULT_OK);
    EXPECT_EQ(load(low_name, missing, &memo).result, RESULT_FILE);
    test::write_file(dir / "high.mag", test::cut_to(write_mag(high), 200));
    EXPECT_EQ(load(low_name, high_name, &memo).result, RESULT_BAD_MAG);
    const auto [low2, high2] = test::split_pair(test::random_picture(rng, 0, 0, 160, 80));
    test::write_file(dir / "high.mag", write_mag(high2));
    EXPECT_EQ(load(low_name, high_name, &memo).image, load(low_name, high_name, nullptr).image);
}

}  // namespace
}  // namespace planox
