// ensure_container: accept a ZR7 file, refuse anything else untouched, create a new one with the
// author's name; walk_container: entries by the type table, stopping at a fault.
#include "container/container_file.h"
#include "container/entry_walk.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "driver/job_container.h"
#include "tests/support/expected_texts.h"
#include "tests/support/run_program.h"

// Designated initializers below leave the fields they do not name at their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace planox {
namespace {

namespace fs = std::filesystem;

// Runs the job's container step in a child process with exactly `env` as its environment and
// `input` on standard input, so that the console and the environment are the ones a user gives it.
test::RunResult run_ensure(const std::string& name, const std::map<std::string, std::string>& env,
                           const std::string& input = "") {
    test::RunOptions options;
    options.env = env;
    options.input = input;
    return test::run_in_child(
        [&] {
            ContainerFile container;
            return static_cast<int>(open_job_container(container, name));
        },
        options);
}

std::string header_with(const std::string& author) { return test::zr7_header(author); }

std::string created_line(const std::string& name, const std::string& author_sjis) {
    return test::sjis("\"" + name + "\" を作者名[") + author_sjis + test::sjis("]で新規に作成しました\n\n");
}

std::string prompt(const std::string& name) { return test::sjis("\"" + name + "\"は新規ファイルです\n作者名を入力して下さい："); }

TEST(EnsureContainer, AuthorFromEnvironmentOrPrompt) {
    const std::string forty(40, 'w');
    const std::string hiragana = "\x82\xA0\x82\xA2\x82\xA4\x82\xA6\x82\xA8\x82\xA9\x82\xAB\x82\xAD"
                                 "\x82\xAF\x82\xB1\x82\xB3\x82\xB5\x82\xB7\x82\xB9\x82\xBB\x82\xBD";  // 32 bytes
    struct AuthorCase {
        std::map<std::string, std::string> env;
        std::string input;
        std::string author;
        bool prompted;
    };
    const AuthorCase cases[] = {
        {{{"KTBUSR", "kt"}, {"USER", "us"}}, "", "kt", false},
        {{{"KTBUSR", ""}, {"USER", "us"}}, "", "", false},
        {{{"USER", "us"}}, "", "us", false},
        {{{"USER", ""}}, "typed\n", "", false},
        {{{"KTBUSR", forty}}, "", forty.substr(0, 31), false},
        {{{"KTBUSR", hiragana}}, "", hiragana.substr(0, 31), false},  // cut inside a character
        {{{"HOME", "/"}}, hiragana + "\n", hiragana.substr(0, 31), true},
        {{{"HOME", "/"}}, "typed name\nnext\n", "typed name", true},
        {{{"HOME", "/"}}, "crlf\r\n", "crlf", true},
        {{{"HOME", "/"}}, std::string(31, 't') + "\n", std::string(31, 't'), true},
        {{{"HOME", "/"}}, std::string(40, 't') + "\n", std::string(31, 't'), true},
        {{{"HOME", "/"}}, "", "", true},
        {{{"HOME", "/"}}, "no line end", "no line end", true},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        const std::string name = (dir / "new.zr7").string();
        test::RunResult run = run_ensure(name, c.env, c.input);
        EXPECT_EQ(run.status, RESULT_OK) << c.author;
        EXPECT_EQ(test::read_file(name), header_with(c.author)) << c.author;
        EXPECT_EQ(run.out, created_line(name, c.author)) << c.author;
        EXPECT_EQ(run.err, c.prompted ? prompt(name) : "") << c.author;
    }
}

TEST(EnsureContainer, ExistingZr7FileIsAcceptedSilentlyAndUnchanged) {
    for (const std::string& bytes : {std::string("ZR7"), std::string("ZR7 anything at all"), header_with("x") + "entries"}) {
        test::TempDir dir;
        const std::string name = (dir / "old.zr7").string();
        test::write_file(name, bytes);
        test::RunResult run = run_ensure(name, {{"HOME", "/"}});  // no author variable: no prompt either
        EXPECT_EQ(run.status, RESULT_OK);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(test::read_file(name), bytes);
    }
}

// ---- end to end: what the user sees, and that nothing existing is ever changed ----

TEST(EnsureContainer, RefusedFilesStayUntouched) {
    for (const std::string& bytes : {std::string(), std::string("Z"), std::string("ZR"), std::string("zr7 lower case"),
                                    std::string("ZR8") + std::string(37, '\0')}) {
        test::TempDir dir;
        test::write_file(dir / "out.zr7", bytes);
        auto r = test::run_planox({"out", "a"}, {.cwd = dir.path()});
        EXPECT_EQ(r.status, 3);
        EXPECT_EQ(r.err, test::sjis("● 既にある \"out.zr7\" は、ZR7ファイルではないようです ●\n"));
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(test::read_file(dir / "out.zr7"), bytes);
    }
}

TEST(EnsureContainer, NameThatExistsButCannotBeReadIsNeverReplaced) {
    const std::string cannot_open = test::sjis("● \"out.zr7\" をオープン出来ません ●\n");
    {
        test::TempDir dir;
        fs::create_directory(dir / "out.zr7");
        test::write_file(dir / "out.zr7" / "inside", "kept");
        auto r = test::run_planox({"out", "a"}, {.cwd = dir.path()});
        EXPECT_EQ(r.status, 3);
        EXPECT_EQ(r.err, cannot_open);
        EXPECT_EQ(test::read_file(dir / "out.zr7" / "inside"), "kept");
    }
    {
        test::TempDir dir;
        // A dangling link is a name that exists: it is not followed to create its target.
        fs::create_symlink(dir / "elsewhere.zr7", dir / "out.zr7");
        auto r = test::run_planox({"out", "a"}, {.cwd = dir.path()});
        EXPECT_EQ(r.status, 3);
        EXPECT_EQ(r.err, cannot_open);
        EXPECT_TRUE(fs::is_symlink(dir / "out.zr7"));
        EXPECT_FALSE(fs::exists(dir / "elsewhere.zr7"));
    }
    {
        test::TempDir dir;  // the directory of the name does not exist: no author is asked for
        auto r = test::run_planox({"no/such/out", "a"}, {.cwd = dir.path(), .env = {{"HOME", "/"}}});
        EXPECT_EQ(r.status, 3);
        EXPECT_EQ(r.err, test::sjis("● \"no/such/out.zr7\" をオープン出来ません ●\n"));
    }
}

TEST(EnsureContainer, HeaderCutShortIsReportedAndTheFileRemoved) {
    test::TempDir dir;
    auto r = test::run_planox({"out", "a"}, {.cwd = dir.path(), .file_size_limit = 10});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, test::sjis("● \"out.zr7\" を正常に書き込み出来ませんでした ●\n"));
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fs::exists(dir / "out.zr7"));
}

TEST(EnsureContainer, CreatedByAJobWithTheHeaderAndPrompt) {
    test::TempDir dir;
    auto r = test::run_planox({"out", "a"}, {.cwd = dir.path(), .env = {{"HOME", "/"}}, .input = "me\n"});
    EXPECT_EQ(test::read_file(dir / "out.zr7").substr(0, 40), header_with("me"));
    EXPECT_EQ(r.err.substr(0, prompt("out.zr7").size()), prompt("out.zr7"));
    // The creation line comes first on standard output, before anything the image part prints.
    EXPECT_EQ(r.out.substr(0, created_line("out.zr7", "me").size()), created_line("out.zr7", "me"));
}

// ---- walking a container in memory ----

std::vector<uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

std::string name16(const std::string& name) { return name + std::string(16 - name.size(), '\0'); }

std::string u16(uint16_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }

std::string image_entry(uint8_t type, const std::string& data) {
    return std::string(1, static_cast<char>(type)) + name16("pic.mag") + u16(1) + u16(2) + u16(300) + u16(399) +
           u16(static_cast<uint16_t>(data.size())) + data;
}

std::string difference_entry(uint8_t type, const std::string& data) {
    return std::string(1, static_cast<char>(type)) + name16("new.mag") + name16("- old") + u16(4) + u16(5) + u16(6) +
           u16(7) + u16(static_cast<uint16_t>(data.size())) + data;
}

std::string palette_entry() { return std::string(1, '\0') + name16("pal.rgb") + std::string(48, '\x11'); }

TEST(WalkContainer, EntriesByTheirTypes) {
    const std::string file = header_with("me") + palette_entry() + image_entry(ENTRY_IMAGE_FAST, "abc") +
                             difference_entry(ENTRY_DIFFERENCE, "xy") + image_entry(ENTRY_IMAGE, "") +
                             difference_entry(ENTRY_DIFFERENCE_FAST, "z");
    auto bytes = bytes_of(file);
    ContainerWalk walk = walk_container(bytes);
    ASSERT_EQ(walk.status, WalkStatus::ok);
    ASSERT_EQ(walk.entries.size(), 5u);

    const size_t offsets[] = {40, 105, 135, 180, 207};
    const size_t lengths[] = {65, 30, 45, 27, 44};
    const uint8_t types[] = {ENTRY_PALETTE, ENTRY_IMAGE_FAST, ENTRY_DIFFERENCE, ENTRY_IMAGE, ENTRY_DIFFERENCE_FAST};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(walk.entries[i].offset, offsets[i]) << i;
        EXPECT_EQ(walk.entries[i].length, lengths[i]) << i;
        EXPECT_EQ(walk.entries[i].type, types[i]) << i;
    }
    const ContainerEntry& palette = walk.entries[0];
    EXPECT_EQ(std::string(palette.name.begin(), palette.name.end()), name16("pal.rgb"));
    EXPECT_EQ(std::string(palette.data.begin(), palette.data.end()), std::string(48, '\x11'));
    const ContainerEntry& image = walk.entries[1];
    EXPECT_EQ(std::string(image.name.begin(), image.name.end()), name16("pic.mag"));
    EXPECT_TRUE(image.reference.empty());
    EXPECT_EQ((std::vector<int>{image.x1, image.y1, image.x2, image.y2}), (std::vector<int>{1, 2, 300, 399}));
    EXPECT_EQ(std::string(image.data.begin(), image.data.end()), "abc");
    const ContainerEntry& diff = walk.entries[2];
    EXPECT_EQ(std::string(diff.reference.begin(), diff.reference.end()), name16("- old"));
    EXPECT_EQ((std::vector<int>{diff.x1, diff.y1, diff.x2, diff.y2}), (std::vector<int>{4, 5, 6, 7}));
    EXPECT_EQ(std::string(diff.data.begin(), diff.data.end()), "xy");
}

TEST(WalkContainer, StopsAtTheFirstFault) {
    const std::string good = header_with("") + palette_entry();
    struct FaultCase {
        std::string file;
        WalkStatus status;
        size_t entries;
        size_t fault_offset;
    };
    const std::string image = image_entry(ENTRY_IMAGE, "abcd");
    const FaultCase cases[] = {
        {header_with(""), WalkStatus::ok, 0, 0},
        {"", WalkStatus::not_zr7, 0, 0},
        {"ZR", WalkStatus::not_zr7, 0, 0},
        {"zr7" + std::string(37, '\0'), WalkStatus::not_zr7, 0, 0},
        {"ZR7" + std::string(36, '\0'), WalkStatus::short_header, 0, 0},
        {good + "\x05" + std::string(80, '\0'), WalkStatus::unknown_type, 1, 105},
        {good + "\xFF", WalkStatus::unknown_type, 1, 105},
        {good + palette_entry().substr(0, 64), WalkStatus::truncated, 1, 105},
        {good + image.substr(0, image.size() - 1), WalkStatus::truncated, 1, 105},
        {good + image.substr(0, 20), WalkStatus::truncated, 1, 105},
        {good + image + "\x02", WalkStatus::truncated, 2, 136},
    };
    for (const auto& c : cases) {
        auto bytes = bytes_of(c.file);
        ContainerWalk walk = walk_container(bytes);
        EXPECT_EQ(walk.status, c.status) << c.file.size();
        EXPECT_EQ(walk.entries.size(), c.entries) << c.file.size();
        EXPECT_EQ(walk.fault_offset, c.fault_offset) << c.file.size();
    }
}

}  // namespace
}  // namespace planox
