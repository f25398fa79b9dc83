#include "container/image_entry.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "driver/job_container.h"
#include "tests/support/expected_texts.h"
#include "tests/support/run_program.h"

namespace planox {
namespace {

using test::read_file;
using test::TempDir;

std::string header_bytes() { return test::zr7_header("tester"); }

std::vector<uint8_t> pattern(size_t count) {
    std::vector<uint8_t> data(count);
    for (size_t i = 0; i < count; ++i) data[i] = static_cast<uint8_t>(i * 7 + i / 251);
    return data;
}

unsigned u16_at(const std::string& file, size_t at) {
    return static_cast<uint8_t>(file[at]) | static_cast<uint8_t>(file[at + 1]) << 8;
}

std::string field(const char* text) {
    std::string f(text);
    f.resize(16, '\0');
    return f;
}

std::string as_text(const NameField& f) { return std::string(f.begin(), f.end()); }

TEST(ReferenceDescription, NamesTheFirstReferenceAndOnlyWhereLaterOnesDiffer) {
    struct Case {
        std::vector<FieldName> args;  // target first, as typed and cut
        std::string want;
    };
    const Case cases[] = {
        {{"t", "pic01.mag", "pic02.mag", "pic03.mag"}, "pic01,02.mag,03"},  // cut to 15 bytes
        {{"t", "a.mag", "b.mag"}, "a,b.mag"},
        {{"t", "img10", "img11"}, "img10,11"},       // typed without extension: none is added later
        {{"t", "base"}, "base.mag"},                 // a single reference keeps its formed name
        {{"t", "x.mag", "x.mag"}, "x,x.mag"},        // equal names: the whole name again
        {{"t", "ab1.mag", "ab"}, "ab1,ab"},          // a name that ends inside the previous one
        {{"t", "old.d\\p1", "old.d\\p2"}, "old,2"},  // the cut is at the first dot, even a directory's
        {{"t", "old.d\\pic"}, "old.d\\pic.mag"},     // a directory's dot is no extension
        {{"t", "my.d/pic"}, "my.d/pic.mag"},         // "/" separates directories as "\\" does
        {{"t", "Scene.Pic"}, "Scene.Pic"},           // an extension of any case is kept
        {{"t", "averyverylongname.mag"}, "averyverylongna"},
        // Shift-JIS text is cut where a character ends, and a later name parts from the one before
        // it where a character ends: "さくら" and "さしみ" share only "さ", not the lead byte of "く".
        {{"t", "\x82\xB3\x82\xAD\x82\xE7.mag", "\x82\xB3\x82\xB5\x82\xDD.mag"}, "\x82\xB3\x82\xAD\x82\xE7,\x82\xB5\x82\xDD.mag"},
        {{"t", "abcdefghijklmn\x82\xB3"}, "abcdefghijklmn"},
        // A name with no Shift-JIS form is cut byte for byte, as ever.
        {{"t", FieldName("abcdefghijklmn\xE2\x98\x83", false)}, "abcdefghijklmn\xE2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want);
        NameField got = reference_description(c.args);
        EXPECT_EQ(as_text(got), field(c.want.c_str()));
        EXPECT_EQ(got[15], 0);
    }
}

// Appends one image entry to the container `name` as a job does: opened and checked, then appended.
Result write_image_entry(const std::string& name, const std::string& target, const std::vector<FieldName>& args,
                         std::span<const uint8_t> data, uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2,
                         bool fast) {
    ContainerFile container;
    if (Result r = open_job_container(container, name); r != RESULT_OK) return r;
    return append_job_entry(container, image_entry_bytes(target, args, data, x1, y1, x2, y2, fast), "");
}

class ImageEntryTest : public testing::Test {
protected:
    void SetUp() override { test::write_file(container_, header_bytes()); }
    std::string name() const { return container_.string(); }
    std::string contents() const { return read_file(container_); }

    TempDir dir_;
    std::filesystem::path container_ = dir_ / "out.zr7";
};

TEST_F(ImageEntryTest, LaysOutEachOfTheFourTypes) {
    struct Case {
        std::vector<FieldName> args;
        bool fast;
        uint8_t type;
        const char* reference;  // expected reference field, difference entries only
    };
    const Case cases[] = {
        {{"pic"}, false, 1, nullptr},
        {{"pic"}, true, 3, nullptr},
        {{"pic", "base"}, false, 2, "base.mag"},
        {{"pic", "a.mag", "b.mag"}, true, 4, "a,b.mag"},
    };
    const std::vector<uint8_t> data = pattern(5);
    size_t at = header_bytes().size();
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        ASSERT_EQ(write_image_entry(name(), "pic.mag", c.args, data, 3, 40, 79, 399, c.fast), RESULT_OK);
        const std::string file = contents();
        const size_t fixed = c.reference ? 43 : 27;
        ASSERT_EQ(file.size(), at + fixed + data.size());

        EXPECT_EQ(static_cast<uint8_t>(file[at]), c.type);
        EXPECT_EQ(file.substr(at + 1, 16), field("pic.mag"));
        size_t box = at + 17;
        if (c.reference) {
            EXPECT_EQ(file.substr(at + 17, 16), field(c.reference));
            box += 16;
        }
        EXPECT_EQ(u16_at(file, box), 3u);
        EXPECT_EQ(u16_at(file, box + 2), 40u);
        EXPECT_EQ(u16_at(file, box + 4), 79u);
        EXPECT_EQ(u16_at(file, box + 6), 399u);
        EXPECT_EQ(u16_at(file, box + 8), data.size());
        EXPECT_EQ(file.substr(box + 10), std::string(data.begin(), data.end()));
        at = file.size();
    }
    EXPECT_EQ(contents().substr(0, 40), header_bytes());  // the header is never touched
}

TEST_F(ImageEntryTest, LongTargetNameFillsTheWholeNameField) {
    const std::string target = "work\\scenes\\picture01.mag";  // 25 bytes
    ASSERT_EQ(write_image_entry(name(), target, {"work\\scenes\\picture01"}, pattern(3), 7, 0, 0, 0, false),
              RESULT_OK);
    EXPECT_EQ(contents().substr(41, 16), target.substr(0, 16));
    EXPECT_EQ(u16_at(contents(), 57), 7u);  // x1 follows at once: no terminating zero squeezed in
}

TEST_F(ImageEntryTest, LargestStreamIsWrittenWhole) {
    for (size_t count : {size_t{32768}, size_t{65529}}) {
        SCOPED_TRACE(count);
        test::write_file(container_, header_bytes());
        const std::vector<uint8_t> data = pattern(count);
        ASSERT_EQ(write_image_entry(name(), "big.mag", {"big"}, data, 0, 0, 79, 399, false), RESULT_OK);
        const std::string file = contents();
        ASSERT_EQ(file.size(), 40 + 27 + count);
        EXPECT_EQ(u16_at(file, 65), count);
        EXPECT_EQ(file.substr(67), std::string(data.begin(), data.end()));
    }
}

// Removed after the job checked it: the append does not make it again.
TEST_F(ImageEntryTest, MissingContainerIsNotCreated) {
    ContainerFile container;
    ASSERT_EQ(open_job_container(container, name()), RESULT_OK);
    std::filesystem::remove(container_);
    testing::internal::CaptureStderr();
    Result result = append_job_entry(container, image_entry_bytes("pic.mag", {"pic"}, pattern(3), 0, 0, 79, 399, false), "");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, RESULT_FILE);
    EXPECT_EQ(err, test::sjis("● \"" + name() + "\" をオープン出来ません ●\n"));
    EXPECT_FALSE(std::filesystem::exists(container_));
}

// A device is no container, however it would take the bytes.
TEST(ImageEntryWriteError, DeviceIsNoContainer) {
    testing::internal::CaptureStderr();
    Result result = write_image_entry("/dev/full", "pic.mag", {"pic"}, pattern(3), 0, 0, 79, 399, false);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, RESULT_FILE);
    EXPECT_EQ(err, test::sjis("● \"/dev/full\" をオープン出来ません ●\n"));
}

// Runs write_image_entry in a child whose files may not grow past `limit` bytes.
test::RunResult write_under_file_limit(const std::string& container, std::span<const uint8_t> data, rlim_t limit) {
    test::RunOptions options;
    options.file_size_limit = limit;
    return test::run_in_child(
        [&] { return static_cast<int>(write_image_entry(container, "pic.mag", {"pic", "ref"}, data, 0, 0, 79, 399, false)); },
        options);
}

TEST_F(ImageEntryTest, FailedWriteCutsTheContainerBackToItsEntries) {
    ASSERT_EQ(write_image_entry(name(), "first.mag", {"first"}, pattern(10), 0, 0, 1, 1, false), RESULT_OK);
    const std::string before = contents();
    const std::vector<uint8_t> data = pattern(40000);
    // Room for part of the fixed fields only; then for the fixed fields and part of the data.
    for (rlim_t room : {rlim_t{10}, rlim_t{43 + 1000}}) {
        SCOPED_TRACE(room);
        const test::RunResult run = write_under_file_limit(name(), data, before.size() + room);
        EXPECT_EQ(run.status, RESULT_FILE);
        EXPECT_EQ(run.err, test::sjis("● \"" + name() + "\" の書き込み中にエラーが発生しました ●\n"));
        EXPECT_EQ(contents(), before);
    }
    // The container still takes entries, right after the old ones.
    ASSERT_EQ(write_image_entry(name(), "next.mag", {"next"}, pattern(4), 0, 0, 1, 1, false), RESULT_OK);
    EXPECT_EQ(contents().size(), before.size() + 27 + 4);
    EXPECT_EQ(contents().substr(before.size() + 1, 16), field("next.mag"));
}

}  // namespace
}  // namespace planox
