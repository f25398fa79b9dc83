// The option scanner and the job checks; end to end, what a user sees for rejected jobs and that
// only accepted jobs reach the container.
#include "driver/job.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/expected_texts.h"
#include "tests/support/run_program.h"

// Designated initializers below leave the fields they do not name at their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace planox {
namespace {

// A token list as program start builds it: each token, two NUL bytes, and a CR at the end.
std::string token_list(const std::vector<std::string>& tokens) {
    std::string list;
    // The pad uses the count constructor because a "\0\0" literal would convert to an empty
    // string. {"out", "a"} becomes out, two NULs, a, two NULs and the CR, 9 bytes in all.
    for (const auto& t : tokens) list += t + std::string(2, '\0');
    // With no tokens the list is the CR alone, so even the empty job hands the scanner a
    // terminated list.
    return list + '\r';
}

// A comparable copy of one save area. The defaulted equality lets two vectors of areas be compared
// in one check, order and length included.
struct Area {
    int16_t x1, y1, x2, y2;
    bool operator==(const Area&) const = default;
};

// The defaults describe the plain accepted job "out a", so a case names just what differs from it.
// Designated initializers must follow declaration order, so reordering these fields can stop the
// case tables from compiling.
struct Expected {
    bool usage_at_once = false;
    bool accepted = true;
    bool syntax_error = false;
    bool palette = false;
    bool fast = false;
    // A job keeps these values where no number replaces them: -M50 changes mix_x alone and leaves
    // mix_y at 100 and n at 0.
    int16_t mix_x = 100, mix_y = 100, n = 0;
    int16_t dx1 = 0, dy1 = 0, dx2 = 0, dy2 = 0;
    std::vector<Area> areas;
    std::vector<std::string> args = {"a"};
    std::string container = "out.zr7";
};

struct ScanCase {
    std::vector<std::string> tokens;
    Expected expected;
};

// Runs one case through scan_job and compares in stages, because the kind of failure decides how
// much of the result has meaning. The container starts empty, so the scanner takes the first name
// for it and hands it back through the argument.
void check_scan(const ScanCase& c) {
    std::string list = token_list(c.tokens);
    std::string container;
    JobScan scan = scan_job(container, list);
    const Expected& e = c.expected;
    std::string label = ::testing::PrintToString(c.tokens);
    // A failed ASSERT returns from this helper, not from the test that called it, so the remaining
    // cases of the table still run.
    ASSERT_EQ(scan.usage_at_once, e.usage_at_once) << label;
    if (e.usage_at_once) return;
    const JobOptions& o = scan.options;
    // Acceptance and syntax errors are separate: "out" alone has no syntax error yet is rejected
    // for want of an image argument, while "out a -H" fails on both counts.
    EXPECT_EQ(job_accepted(o), e.accepted) << label;
    EXPECT_EQ(o.syntax_error, e.syntax_error) << label;
    EXPECT_EQ(container, e.container) << label;
    // Names are compared even after a syntax error, so the scanner has to go on collecting them
    // past a faulty option.
    std::vector<std::string> args(o.image_args.begin(), o.image_args.end());
    EXPECT_EQ(args, e.args) << label;
    if (e.syntax_error) return;  // a rejected job never uses its values
    EXPECT_EQ(o.palette_mode, e.palette) << label;
    EXPECT_EQ(o.fast_expansion, e.fast) << label;
    EXPECT_EQ(o.mix_x, e.mix_x) << label;
    EXPECT_EQ(o.mix_y, e.mix_y) << label;
    EXPECT_EQ(o.n, e.n) << label;
    EXPECT_EQ(o.dx1, e.dx1) << label;
    EXPECT_EQ(o.dy1, e.dy1) << label;
    EXPECT_EQ(o.dx2, e.dx2) << label;
    EXPECT_EQ(o.dy2, e.dy2) << label;
    std::vector<Area> areas;
    // The count, not the size of the array, says how many areas were given; slots past it are not
    // part of the result.
    for (int i = 0; i < o.areas.count; ++i) {
        const SaveArea& a = o.areas.areas[static_cast<size_t>(i)];
        areas.push_back({a.x1, a.y1, a.x2, a.y2});
    }
    EXPECT_EQ(areas, e.areas) << label;
}

// Options may stand before the container or between it and the first image argument. After an
// image argument a known letter is a syntax error, while an unknown one such as -Q still brings
// the usage at once. Letters work in either case, after - or /, and text following H or R is
// ignored.
TEST(JobScan, OptionLettersAndPlaces) {
    // "out" gains .zr7 and "OUT.BIN" keeps its own extension; the dot in "dir.d/out" belongs to
    // the directory, so .zr7 is still added. In "out&-H" the part after the separator is read as
    // an option, not as a name.
    const ScanCase cases[] = {
        {{"out", "-s0,0,39,199", "a"}, {.areas = {{0, 0, 39, 199}}}},
        {{"/H", "out", "a"}, {.fast = true}},
        {{"-Hxyz", "out", "a"}, {.fast = true}},
        {{"out", "-h", "a"}, {.fast = true}},
        {{"-r", "out", "a"}, {.palette = true}},
        {{"-Rjunk", "out", "a"}, {.palette = true}},
        {{"out", "a", "-H"}, {.accepted = false, .syntax_error = true}},
        {{"out", "a", "b", "/R"}, {.accepted = false, .syntax_error = true, .args = {"a", "b"}}},
        {{"-X", "out", "a"}, {.usage_at_once = true}},
        {{"out", "a", "-Q"}, {.usage_at_once = true}},
        {{"-", "out", "a"}, {.usage_at_once = true}},
        {{"/", "out", "a"}, {.usage_at_once = true}},
        {{"@list", "a"}, {.usage_at_once = true}},
        {{"out", "@list"}, {.usage_at_once = true}},
        {{"out"}, {.accepted = false, .args = {}}},
        {{}, {.accepted = false, .args = {}, .container = ""}},
        {{"-H"}, {.accepted = false, .fast = true, .args = {}, .container = ""}},
        {{"out", "a", "b", "c"}, {.args = {"a", "b", "c"}}},
        // The container token is cut at its separator and the rest is read as the next token.
        {{"out&a"}, {.args = {"a"}}},
        {{"out+a", "b"}, {.args = {"a", "b"}}},
        {{"out&-H", "a"}, {.fast = true}},
        {{"dir.d/out", "a"}, {.container = "dir.d/out.zr7"}},
        {{"OUT.BIN", "a"}, {.container = "OUT.BIN"}},
        // MAG arguments are kept as typed; the target is cut later, when its names are formed.
        {{"out", "a&b", "c+d"}, {.args = {"a&b", "c+d"}}},
    };
    for (const auto& c : cases) check_scan(c);
}

// The count of numbers read decides validity, not whether the text was used up: -M50,60 fails with
// two, while -M1,2,3,junk passes because three came before the junk. Reading stops at the first
// thing that is no number, so -M1,- 2,3 yields just the 1.
TEST(JobScan, NumberedOptions) {
    // Eight equal areas also show that duplicates are kept as separate entries.
    const std::vector<Area> eight(8, Area{1, 2, 3, 4});
    std::vector<std::string> eight_tokens(8, "-S1,2,3,4");
    std::vector<std::string> nine_tokens(9, "-S1,2,3,4");
    // Both lists get the same names appended, so they differ just in eight against nine -S tokens
    // and the limit alone explains the different outcomes.
    for (auto* t : {&eight_tokens, &nine_tokens}) {
        t->push_back("out");
        t->push_back("a");
    }
    // Numbers wrap to signed 16 bits: 65535 becomes -1, 70000 - 65536 gives 4464, and -32769 +
    // 65536 gives 32767. A -S parted from its numbers by a token break has none, and "0,0,10,10"
    // then counts as an image argument.
    const ScanCase cases[] = {
        // -S: exactly four numbers; more are ignored; at most eight areas.
        {{"out", "-S", "0,0,10,10", "a"}, {.accepted = false, .syntax_error = true, .args = {"0,0,10,10", "a"}}},
        {{"out", "-S0,0,10", "a"}, {.accepted = false, .syntax_error = true}},
        {{"out", "-S0,0,10,", "a"}, {.accepted = false, .syntax_error = true}},
        {{"out", "-S0,0,10,10,5", "a"}, {.areas = {{0, 0, 10, 10}}}},
        {{"-S1,2,3,-4", "-S5,6,7,8x", "out", "a"}, {.areas = {{1, 2, 3, -4}, {5, 6, 7, 8}}}},
        {eight_tokens, {.areas = eight}},
        {nine_tokens, {.accepted = false, .syntax_error = true}},
        {{"-Sx,0,0,0", "-H", "out", "a"}, {.accepted = false, .syntax_error = true}},
        // -M: 0, 1 or 3 numbers; 2 numbers or an empty text is an error.
        {{"-M", "out", "a"}, {.accepted = false, .syntax_error = true}},
        {{"-M \t", "out", "a"}, {.accepted = false, .syntax_error = true}},
        {{"-Mabc", "out", "a"}, {}},
        {{"-M,", "out", "a"}, {}},
        {{"-M+", "out", "a"}, {}},
        {{"-M50", "out", "a"}, {.mix_x = 50}},
        {{"-M50,60", "out", "a"}, {.accepted = false, .syntax_error = true}},
        {{"-M50,60,4", "out", "a"}, {.mix_x = 50, .mix_y = 60, .n = 4}},
        // White space (0x09 to 0x0D, space) before numbers and commas; signs; 16-bit wrap.
        {{"-M \v1 ,\f+2 \t,\n-3", "out", "a"}, {.mix_x = 1, .mix_y = 2, .n = -3}},
        {{"-M65535,70000,-32769", "out", "a"}, {.mix_x = -1, .mix_y = 4464, .n = 32767}},
        {{"-M1,2,3,junk", "out", "a"}, {.mix_x = 1, .mix_y = 2, .n = 3}},
        {{"-M1,2,3,", "out", "a"}, {.mix_x = 1, .mix_y = 2, .n = 3}},
        {{"-M1,- 2,3", "out", "a"}, {.mix_x = 1}},
        // -F: 3 or 5 numbers; with 3 the lower corner moves like the upper.
        {{"-F1,0,3", "out", "a"}, {.n = 3, .dx1 = 1, .dy1 = 0, .dx2 = 1, .dy2 = 0}},
        {{"-F1,-2,3,4,5", "out", "a"}, {.n = 5, .dx1 = 1, .dy1 = -2, .dx2 = 3, .dy2 = 4}},
        {{"-F1,0,2,0", "out", "a"}, {.accepted = false, .syntax_error = true}},
        {{"-F1,0", "out", "a"}, {.accepted = false, .syntax_error = true}},
        {{"-F", "out", "a"}, {.accepted = false, .syntax_error = true}},
        {{"-F1,0,3x9", "out", "a"}, {.n = 3, .dx1 = 1, .dx2 = 1}},
        // -F and -M share n: the later one sets it; a later -F overwrites an earlier one.
        {{"-F1,0,3", "-M10,20,5", "out", "a"}, {.mix_x = 10, .mix_y = 20, .n = 5, .dx1 = 1, .dx2 = 1}},
        {{"-M10,20,5", "-F1,0,3", "out", "a"}, {.mix_x = 10, .mix_y = 20, .n = 3, .dx1 = 1, .dx2 = 1}},
        {{"-F1,1,9", "-F2,2,2", "out", "a"}, {.n = 2, .dx1 = 2, .dy1 = 2, .dx2 = 2, .dy2 = 2}},
        {{"-M7", "-M", "out", "a"}, {.accepted = false, .syntax_error = true}},
    };
    for (const auto& c : cases) check_scan(c);
}

// The two rejections here are not syntax errors: the options parse, and job_accepted then refuses
// -R with two image arguments or with a save area. As syntax_error stays false, check_scan
// compares the parsed values too. The joined "a&b" is one argument and passes.
TEST(JobScan, PaletteJobChecks) {
    const ScanCase cases[] = {
        {{"-R", "out", "a", "b"}, {.accepted = false, .palette = true, .args = {"a", "b"}}},
        {{"-R", "-S0,0,9,9", "out", "a"}, {.accepted = false, .palette = true, .areas = {{0, 0, 9, 9}}}},
        {{"-R", "-F1,1,4", "out", "a"}, {.palette = true, .n = 4, .dx1 = 1, .dy1 = 1, .dx2 = 1, .dy2 = 1}},
        {{"-R", "-H", "out", "a&b"}, {.palette = true, .fast = true, .args = {"a&b"}}},
    };
    for (const auto& c : cases) check_scan(c);
}

// A container name that is not empty on entry stays unchanged, and the first name is no longer
// taken for it. "a&b" is therefore not cut at its separator.
TEST(JobScan, ContainerAlreadyNamedTakesEveryNameAsMagArgument) {
    std::string container = "list.zr7";
    std::string list = token_list({"-H", "a&b", "c"});
    JobScan scan = scan_job(container, list);
    EXPECT_EQ(container, "list.zr7");
    std::vector<std::string> args(scan.options.image_args.begin(), scan.options.image_args.end());
    EXPECT_EQ(args, (std::vector<std::string>{"a&b", "c"}));
}

// One, two or three NULs separate tokens alike, leading ones make no empty token, and the text
// after the CR does not become an argument.
TEST(JobScan, TokensSeparatedByNulRunsAndEndedByCr) {
    std::string container;
    // The length is passed because the literal begins with a NUL and would otherwise convert to an
    // empty string. It counts 22 bytes, up to the NUL written after "ignored", and must be
    // recounted if the text changes.
    std::string list = std::string("\0\0-H\0out\0\0\0a\0\rignored\0", 22);
    JobScan scan = scan_job(container, list);
    EXPECT_TRUE(scan.options.fast_expansion);
    EXPECT_EQ(container, "out.zr7");
    ASSERT_EQ(scan.options.image_args.size(), 1u);
    EXPECT_EQ(scan.options.image_args[0], "a");
}

// ---- end to end ----

struct RejectCase {
    std::vector<std::string> args;
};

// The cases mix bad letters, syntax errors and refused combinations, since to the user they must
// all end alike: status 1, the usage on standard error and nothing on standard output.
TEST(JobRun, RejectedJobsShowTheUsageAndCreateNothing) {
    const RejectCase cases[] = {
        {{}},
        {{"out"}},
        {{"-X", "out", "a"}},
        {{"out", "a", "-H"}},
        {{"out", "-S", "0,0,10,10", "a"}},
        {{"-Sx,0,0,0", "-H", "out", "a"}},
        {{"-M50,60", "out", "a"}},
        {{"-F1,0,2,0", "out", "a"}},
        {{"-R", "out", "a", "b"}},
        {{"-R", "-S0,0,9,9", "out", "a"}},
        {{"out", "-H", "@x", "y"}},
        {{"out", "a", "@x"}},
    };
    for (const auto& c : cases) {
        // A fresh working directory for each case means a relative name such as "out" would be
        // created there, and a leftover file can be blamed on this case.
        test::TempDir dir;
        auto r = test::run_planox(c.args, {.cwd = dir.path()});
        std::string label = ::testing::PrintToString(c.args);
        EXPECT_EQ(r.status, 1) << label;
        EXPECT_EQ(r.err, test::sjis(test::kBannerAndUsage)) << label;
        EXPECT_EQ(r.out, "") << label;
        EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << label;
    }
}

TEST(JobRun, ResponseLineGetsLineNumberedMessageButUsageForBadLetter) {
    struct LineCase {
        std::string lines;
        std::string err;
    };
    const LineCase cases[] = {
        {"-H\n", test::sjis(test::syntax_error_in(1))},
        {"\n\n-S1,2 a\n", test::sjis(test::syntax_error_in(3))},
        {"-R a b\n", test::sjis(test::syntax_error_in(1))},
        {"-X a\n", test::sjis(test::kBannerAndUsage)},
        {"@a\n", test::sjis(test::kBannerAndUsage)},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        test::write_file(dir / "list", c.lines);
        auto r = test::run_planox({"out", "@list"}, {.cwd = dir.path()});
        EXPECT_EQ(r.status, 1) << c.lines;
        EXPECT_EQ(r.err, c.err) << c.lines;
        // The command line has already named "out", so this shows that a name alone creates
        // nothing while the response line is faulty.
        EXPECT_FALSE(std::filesystem::exists(dir / "out.zr7")) << c.lines;
    }
}

TEST(JobRun, AcceptedJobCreatesTheContainerBeforeReadingTheImage) {
    struct AcceptCase {
        std::vector<std::string> args;
        std::string container;
    };
    const AcceptCase cases[] = {
        {{"-H", "out", "a"}, "out.zr7"},
        {{"out", "-H", "a"}, "out.zr7"},
        {{"out&a"}, "out.zr7"},
        {{"-R", "-F1,1,4", "pal", "a"}, "pal.zr7"},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        auto r = test::run_planox(c.args, {.cwd = dir.path()});
        std::string label = ::testing::PrintToString(c.args);
        // Unlike the ASSERT in check_scan, this one ends the whole test, because the next check
        // reads the file.
        ASSERT_TRUE(std::filesystem::exists(dir / c.container)) << label;
        EXPECT_EQ(test::read_file(dir / c.container).substr(0, 3), "ZR7") << label;
        // The image a.mag does not exist: the job stops after the container step, not at the usage.
        EXPECT_EQ(r.err.find("Usage:"), std::string::npos) << label;
    }
}

}  // namespace
}  // namespace planox
