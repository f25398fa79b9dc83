// Argument splitting (quotes, escapes, double-byte characters, patterns) and the choice between
// the command-line and the response-file form, as a user meets them.
#include "driver/argument_split.h"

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

using Words = std::vector<std::string>;

struct SplitCase {
    Words words;
    Words arguments;
    SplitStatus fault = SplitStatus::ok;
};

TEST(ArgumentSplit, QuotesEscapesAndDoubleByteCharacters) {
    const SplitCase cases[] = {
        {{"a", "b"}, {"a", "b"}},
        {{"my pic"}, {"my pic"}},            // a shell quoted it: one argument
        {{"\"my pic\""}, {"my pic"}},
        {{"\"my", "pic\""}, {"my pic"}},     // an open quote goes on into the next argument
        {{"'my", "", "pic'"}, {"my  pic"}},
        {{"`a", "b`", "c"}, {"a b", "c"}},
        {{"`date`"}, {"date"}},              // back quotes run nothing
        {{"a\"b c\"d"}, {"ab cd"}},
        {{"'a\"b'"}, {"a\"b"}},
        {{"\"\"", "x"}, {"", "x"}},
        {{"", "x"}, {"x"}},
        {{"a^nb", "a^tb", "a^xb", "a^^b", "^\"q"}, {"a\nb", "a\tb", "axb", "a^b", "\"q"}},
        {{"\"a^nb\"", "`^``", "'a^nb'"}, {"a\nb", "`", "a^nb"}},
        {{"a^", "b"}, {"a b"}},              // the caret escapes the joining blank
        {{"a^"}, {}, SplitStatus::illegal_escape},
        {{"x", "\"a^"}, {}, SplitStatus::illegal_escape},
        {{"\"a"}, {}, SplitStatus::unmatched_quote},
        {{"a", "'b", "c"}, {}, SplitStatus::unmatched_quote},
        // Shift-JIS characters are taken whole: a second byte "`" or "^" is no quote or escape.
        {{"\x83\x60x"}, {"\x83\x60x"}},
        {{"\x95\x5E"}, {"\x95\x5E"}},
        {{"\x95\x5E", "b"}, {"\x95\x5E", "b"}},
        {{"^\x95\x5E"}, {"\x95\x5E"}},
        {{"\"\x95\x60\""}, {"\x95\x60"}},
        {{"\x95\"a\""}, {"\x95" "a"}},       // 0x22 is no second byte: the quote is a quote
    };
    for (const auto& c : cases) {
        SplitArguments split = split_arguments(c.words);
        std::string label = ::testing::PrintToString(c.words);
        EXPECT_EQ(split.fault, c.fault) << label;
        EXPECT_EQ(split.arguments, c.arguments) << label;
    }
}

TEST(ArgumentSplit, AtMost999Arguments) {
    EXPECT_EQ(split_arguments(Words(999, "a")).fault, SplitStatus::ok);
    EXPECT_EQ(split_arguments(Words(1000, "a")).fault, SplitStatus::too_many_arguments);
}

TEST(ArgumentSplit, PatternsExpandSortedCaseFoldedWithoutHiddenNames) {
    test::TempDir dir;
    for (const char* name : {"B.MAG", "A.MAG", "c.mag", ".hid.mag", "x.txt", "*.mag"}) test::write_file(dir / name, "");
    std::filesystem::create_directory(dir / "sub.mag");
    const std::string d = dir.path().string() + "/";

    const SplitCase cases[] = {
        {{d + "*.mag"}, {d + "*.mag", d + "A.MAG", d + "B.MAG", d + "c.mag", d + "sub.mag"}},
        {{d + "?.MAG"}, {d + "*.mag", d + "A.MAG", d + "B.MAG", d + "c.mag"}},
        {{d + "[ab].mag", "z"}, {d + "A.MAG", d + "B.MAG", "z"}},
        {{d + "[!ab].mag"}, {d + "*.mag", d + "c.mag"}},
        {{d + "*.TXT"}, {d + "x.txt"}},
        {{d + "x*.mag"}, {d + "x*.mag"}},    // no match: stays as written
        {{d + ".h*"}, {d + ".h*"}},          // hidden names are never listed
        {{d + "\"*\"*"}, {d + "*.mag"}},     // the quoted star matches only itself
        {{d + "^*.mag"}, {d + "*.mag"}},     // an escaped star is no pattern at all
        {{d + "'?'.mag"}, {d + "?.mag"}},
        {{"\"" + d + "\"c*"}, {d + "c.mag"}},
    };
    for (const auto& c : cases) {
        SplitArguments split = split_arguments(c.words);
        EXPECT_EQ(split.fault, SplitStatus::ok);
        EXPECT_EQ(split.arguments, c.arguments) << c.words[0];
    }
}

// ---- end to end ----

TEST(CommandLine, SplittingFailuresWriteTheirTextWithoutLineEnd) {
    struct FailCase {
        Words args;
        std::string err;
    };
    const FailCase cases[] = {
        {{"out", "a^"}, "Illegal escape"},
        {{"out", "\"a"}, "Unmached quote"},
        {Words(1000, "-H"), "out of memory"},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        auto r = test::run_planox(c.args, {.cwd = dir.path()});
        EXPECT_EQ(r.status, 1) << c.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << c.err;
    }
    // 999 arguments are accepted and reach the job, which shows the usage.
    auto r = test::run_planox(Words(999, "-H"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, test::sjis(test::kBannerAndUsage));
}

TEST(CommandLine, FormChoice) {
    struct FormCase {
        Words args;
        int status;
        std::string err_utf8;
    };
    const FormCase cases[] = {
        {{}, 1, test::kBannerAndUsage},
        {{"@list"}, 1, test::kBannerAndUsage},
        {{"out", "@list", "extra"}, 1, test::kBannerAndUsage},
        {{"out", "@list"}, 3, test::cannot_open_source("list")},
        {{"out", "@sub/my list"}, 3, test::cannot_open_source("sub/my list")},
        // The splitting reaches the response-file name: quotes dropped, a quoted blank kept.
        {{"out", "\"@my", "list\""}, 3, test::cannot_open_source("my list")},
        {{"out", "'@my list'"}, 3, test::cannot_open_source("my list")},
        {{"out", "@my^", "list"}, 3, test::cannot_open_source("my list")},
        {{"out", "@x*"}, 3, test::cannot_open_source("x*")},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        auto r = test::run_planox(c.args, {.cwd = dir.path()});
        std::string label = ::testing::PrintToString(c.args);
        EXPECT_EQ(r.status, c.status) << label;
        EXPECT_EQ(r.err, test::sjis(c.err_utf8)) << label;
        EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << label;
    }
}

TEST(CommandLine, FirstArgumentOfResponseFormIsTheContainerWhateverItBeginsWith) {
    test::TempDir dir;
    test::write_file(dir / "list", "a\n");
    test::run_planox({"-H", "@list"}, {.cwd = dir.path()});
    EXPECT_EQ(test::read_file(dir / "-H.zr7").substr(0, 3), "ZR7");
}

TEST(CommandLine, PatternsAreExpandedInTheCurrentDirectory) {
    test::TempDir dir;
    test::write_file(dir / "B.MAG", "not a container");
    test::write_file(dir / "A.MAG", "not a container");
    test::write_file(dir / "@xyz", "");
    // *.mag finds A.MAG and B.MAG in that order: A.MAG is taken as the container and refused.
    auto r = test::run_planox({"*.mag"}, {.cwd = dir.path()});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, test::sjis("● 既にある \"A.MAG\" は、ZR7ファイルではないようです ●\n"));
    EXPECT_EQ(test::read_file(dir / "A.MAG"), "not a container");
    EXPECT_FALSE(std::filesystem::exists(dir / "*.mag"));

    r = test::run_planox({"out", "@x*"}, {.cwd = dir.path()});
    EXPECT_EQ(r.err, test::sjis(test::cannot_open_source("xyz")));
    r = test::run_planox({"out", "\"@x*\""}, {.cwd = dir.path()});
    EXPECT_EQ(r.err, test::sjis(test::cannot_open_source("x*")));
}

}  // namespace
}  // namespace planox
