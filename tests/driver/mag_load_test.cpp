/*
 * Writes MAG files into a temporary directory, loads them with load_mag and checks the result
 * code, the planar image and the text on standard error. A test makes its files with put, runs
 * load, which overwrites both image and err, and compares err with the text built by message.
 * Checks on one load must therefore come before the next. The memory-shortage test bypasses load
 * and calls load_mag in a child process with limited address space.
 */
#include "driver/mag_load.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/console.h"
#include "common/messages.h"
#include "mag/mag_writer.h"
#include "tests/support/mag_fixtures.h"
#include "tests/support/run_program.h"

namespace planox {
namespace {

using test::as_const_image;
using test::as_image;

using test::small_picture;

// The framework builds a new fixture for each test, so files and image contents do not carry over
// from one test to another.
class LoadMag : public ::testing::Test {
protected:
    std::string put(const std::string& name, const std::vector<uint8_t>& bytes) {
        test::write_file(dir / name, bytes);
        return (dir / name).string();
    }
    // Runs load_mag on a screen filled with junk, capturing what it writes on standard error.
    Result load(const std::string& first, const std::string& second = "") {
        // The junk makes untouched bytes visible: with a zeroed buffer, the missing-file test
        // could not tell a cleared image from one that was never written.
        std::fill(image.begin(), image.end(), uint8_t{0xA5});
        ::testing::internal::CaptureStderr();
        Result r = load_mag(as_image(image), first, second);
        err = ::testing::internal::GetCapturedStderr();
        return r;
    }
    // A message as the console writes it: the template filled in, its line end as CR LF.
    static std::string message(const char* tmpl, const std::string& name) {
        return test::crlf(format_text(tmpl, name.c_str()));
    }

    test::TempDir dir;
    std::vector<uint8_t> image = std::vector<uint8_t>(IMAGE_BYTES);
    std::string err;
};

TEST_F(LoadMag, LoadsOneFileInPlanarForm) {
    MagPicture picture = small_picture(3);
    std::string name = put("pic.mag", write_mag(picture));
    ASSERT_EQ(load(name), RESULT_OK);
    EXPECT_EQ(err, "");
    // The loops cover the whole screen, not just the picture's own area, so what the loader leaves
    // around the picture is checked too.
    for (int y = 0; y < SCREEN_LINES; ++y)
        for (int x = 0; x < SCREEN_WIDTH; ++x)
            ASSERT_EQ(test::planar_colour(as_const_image(image), x, y), test::expected_colour(picture, x, y)) << x << "," << y;
}

TEST_F(LoadMag, LoadsAPairAsOneImage) {
    // The fixed seed gives the same generator sequence in each run, so a failure can be repeated.
    std::mt19937 rng(8);
    MagPicture picture = test::random_picture(rng, 0, 0, 640, 400);
    auto [low, high] = test::split_pair(picture);
    std::string a = put("a.mag", write_mag(low)), b = put("b.mag", write_mag(high));
    ASSERT_EQ(load(a, b), RESULT_OK);
    for (int y = 0; y < SCREEN_LINES; ++y)
        for (int x = 0; x < SCREEN_WIDTH; ++x)
            ASSERT_EQ(test::planar_colour(as_const_image(image), x, y), test::expected_colour(picture, x, y)) << x << "," << y;
}

TEST_F(LoadMag, RefusesWhatIsNotASixteenColourMag) {
    std::vector<uint8_t> good = write_mag(small_picture());
    std::vector<uint8_t> wrong_signature = good;
    // Bytes 0 to 5 hold MAKI02, so 6 and 7 are the two blanks that complete the signature.
    wrong_signature[6] = 'x';
    wrong_signature[7] = 'x';
    std::vector<uint8_t> eight_colours = good;
    eight_colours[test::header_start(good) + test::MAG_FIELD_MODE] = 0x02;
    std::vector<uint8_t> late_header = [] {
        MagSections s = mag_sections(small_picture());
        // The comment, the signature and one further byte add up to 32767 bytes, which pushes the
        // header start too far into the file.
        s.comment.assign(32767 - MAG_SIGNATURE_BYTES - 1, 'c');
        return assemble_mag(s);
    }();
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"empty", {}},
        {"shorter than the signature", {'M', 'A', 'K', 'I', '0', '2'}},
        {"MAKI02 without its two blanks", wrong_signature},
        {"eight-colour mode", eight_colours},
        {"header start too late", late_header},
        {"pixels cut short", test::cut_to(good, good.size() - 2)},
    };
    // Each case overwrites the same file and expects the same code and message, whether the fault
    // lies in the signature, the header or the pixels.
    for (const Case& c : cases) {
        std::string name = put("bad.mag", c.bytes);
        EXPECT_EQ(load(name), RESULT_BAD_MAG) << c.what;
        EXPECT_EQ(err, message(msg::NOT_A_16_COLOUR_MAG, name)) << c.what;
    }
}

TEST_F(LoadMag, MissingFileIsReportedAndTheImageCleared) {
    std::string name = (dir / "none.mag").string();
    EXPECT_EQ(load(name), RESULT_FILE);
    EXPECT_EQ(err, message(msg::CANNOT_OPEN_SOURCE, name));
    // load filled the image with 0xA5, so a full count of zeros proves that the failed load
    // cleared it.
    EXPECT_EQ(std::count(image.begin(), image.end(), 0), static_cast<long>(IMAGE_BYTES));
}

TEST_F(LoadMag, PairFailuresNameTheFileThatFailed) {
    std::string good = put("good.mag", write_mag(small_picture()));
    std::string bad = put("bad.mag", {'M', 'A', 'K', 'I'});
    std::string none = (dir / "none.mag").string();

    // The first file is good, so the load reaches the second, and the message has to carry the
    // second name.
    EXPECT_EQ(load(good, none), RESULT_FILE);
    EXPECT_EQ(err, message(msg::CANNOT_OPEN_SOURCE, none));
    EXPECT_EQ(load(good, bad), RESULT_BAD_MAG);
    EXPECT_EQ(err, message(msg::NOT_A_16_COLOUR_MAG, bad));
    // A failing first file stops the load before the second is opened.
    EXPECT_EQ(load(bad, none), RESULT_BAD_MAG);
    EXPECT_EQ(err, message(msg::NOT_A_16_COLOUR_MAG, bad));
}

// A file larger than any block that can be had is reported as memory shortage. Run in a child
// whose address space is limited; AddressSanitizer's reservations do not fit such a limit.
TEST_F(LoadMag, NoBlockAsLargeAsTheFileIsMemoryShortage) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "address-space limit not usable under AddressSanitizer";
#else
    // The shifts are done in off_t because 3 << 30 would overflow an int. The sizes lie on either
    // side of 4 GiB, where a 32-bit length would wrap 5 GiB to 1 GiB.
    for (off_t size : {off_t{3} << 30, off_t{5} << 30}) {  // 3 GiB (allocation fails), 5 GiB (over 32 bits)
        std::string name = (dir / "huge.mag").string();
        int fd = ::open(name.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        // ftruncate sets the length without writing data, so a file system with sparse files needs
        // hardly any space; where it fails, the test is skipped.
        if (::ftruncate(fd, size) != 0) {
            ::close(fd);
            GTEST_SKIP() << "no sparse file of that size here";
        }
        ::close(fd);
        test::RunOptions options;
        // The limit of 1 GiB is below both file sizes, so a block for the whole file cannot be
        // had.
        options.address_space_limit = uint64_t{1} << 30;
        test::RunResult run = test::run_in_child(
            [&] {
                // Static storage keeps the image off the child's stack and needs no allocation
                // under the limit.
                static uint8_t child_image[IMAGE_BYTES];
                // The result code comes back as the child's exit status, hence the cast to int.
                return static_cast<int>(load_mag(WorkingImage(child_image, IMAGE_BYTES), name, ""));
            },
            options);
        EXPECT_EQ(run.status, RESULT_MEMORY) << size;
        EXPECT_EQ(run.err, message(msg::MEMORY_SHORT, "")) << size;
    }
#endif
}

}  // namespace
}  // namespace planox
