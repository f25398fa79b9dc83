// Response files: text-mode reading, pieces of at most 1,023 bytes, blank lines, line numbers,
// and the stop at the first failing job.
#include "driver/response_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/expected_texts.h"
#include "tests/support/run_program.h"

// Designated initializers below leave the fields they do not name at their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace planox {
namespace {

std::vector<std::string> pieces_of(const std::string& bytes) {
    std::FILE* file = fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "rb");
    EXPECT_NE(file, nullptr);
    std::vector<std::string> pieces;
    if (file == nullptr) return pieces;
    ResponseReader reader(file);
    std::string piece;
    while (reader.next_piece(piece)) pieces.push_back(piece);
    std::fclose(file);
    return pieces;
}

TEST(ResponseReader, TextModePieces) {
    struct PieceCase {
        std::string bytes;
        std::vector<std::string> pieces;
    };
    const std::string b1023(1023, 'b');
    const PieceCase cases[] = {
        {"", {}},
        {"a\nb\n", {"a\n", "b\n"}},
        {"a\r\n\r\nb", {"a\n", "\n", "b"}},
        {"a\rb\n", {"ab\n"}},
        {"a\nb\x1a" "c\nd\n", {"a\n", "b"}},
        {"\x1a" "a\n", {}},
        {b1023 + "\n", {b1023, "\n"}},
        {std::string(2100, 'x') + "\n", {std::string(1023, 'x'), std::string(1023, 'x'), std::string(54, 'x') + "\n"}},
        // CR bytes are dropped before the piece is measured.
        {std::string(1023, '\r') + "a\n", {"a\n"}},
    };
    for (const auto& c : cases) EXPECT_EQ(pieces_of(c.bytes), c.pieces) << c.bytes.size();
}

TEST(ResponseReader, PieceTokenList) {
    struct ListCase {
        std::string piece;
        std::string list;
    };
    const ListCase cases[] = {
        {"\n", ""},
        {" \t \n", ""},
        {"", ""},
        {"-H a\n", std::string("-H\0a\0\r", 6)},
        {"\t-H  a", std::string("\0-H\0\0a\0\r", 8)},
        {std::string("a\0b\n", 4), std::string("a\0\r", 3)},
        {std::string(" \0b\n", 4), ""},
        {"a\x1a" "b", std::string("a\0\r", 3)},
    };
    for (const auto& c : cases) EXPECT_EQ(piece_token_list(c.piece), c.list) << c.piece;
}

// ---- end to end ----

struct RunCase {
    std::string file;
    int status;
    std::string err_utf8;
};

TEST(ResponseFile, LinesAndPiecesAsJobs) {
    const std::string blanks2100(2100, ' ');
    const RunCase cases[] = {
        {"", 0, ""},
        {"\n  \n\t\n-H\n", 1, test::syntax_error_in(4)},
        {"\r\n \r\n-H\r\n", 1, test::syntax_error_in(3)},
        {"\n\x1a-H\n", 0, ""},
        {"-H\x1a\n-X\n", 1, test::syntax_error_in(1)},
        // The run stops at the first failing job.
        {"-H\n-X\n", 1, test::syntax_error_in(1)},
        {"-X a\n-H\n", 1, test::kBannerAndUsage},
        // A 2,100-byte line is three pieces, 1,023 + 1,023 + 54, each with its own line number.
        {blanks2100 + "\n-H\n", 1, test::syntax_error_in(4)},
        {std::string(2046, ' ') + "-H" + std::string(52, ' ') + "\n", 1, test::syntax_error_in(3)},
        // A token that straddles a piece boundary is split: "-" alone is an option without a letter.
        {std::string(1022, ' ') + "-H a\n", 1, test::kBannerAndUsage},
        // A NUL ends what the line says.
        {std::string("\0-X\n-H\n", 7), 1, test::syntax_error_in(2)},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        test::write_file(dir / "list", c.file);
        auto r = test::run_planox({"out", "@list"}, {.cwd = dir.path()});
        EXPECT_EQ(r.status, c.status) << c.file.substr(0, 40);
        EXPECT_EQ(r.err, test::sjis(c.err_utf8)) << c.file.substr(0, 40);
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(std::filesystem::exists(dir / "out.zr7"));
    }
}

TEST(ResponseFile, ListThatCannotBeReadRunsNoJob) {
    test::TempDir dir;
    std::filesystem::create_directory(dir / "lists");
    auto r = test::run_planox({"out", "@lists"}, {.cwd = dir.path()});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, test::sjis(test::cannot_open_source("lists")));
    r = test::run_planox({"out", "@missing"}, {.cwd = dir.path()});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, test::sjis(test::cannot_open_source("missing")));
    EXPECT_FALSE(std::filesystem::exists(dir / "out.zr7"));
}

TEST(ResponseFile, ContainerNamedOnceForEveryLine) {
    test::TempDir dir;
    // The container argument is formed once: "box&x" names box.zr7; a job line creates it.
    test::write_file(dir / "list", "\n-H a\n");
    test::run_planox({"box&x", "@list"}, {.cwd = dir.path()});
    EXPECT_EQ(test::read_file(dir / "box.zr7").substr(0, 3), "ZR7");
    EXPECT_FALSE(std::filesystem::exists(dir / "x.zr7"));
}

// A pipe is a list like a file ("@/dev/stdin"); a device is no list and is refused at once,
// where reading it would never end (/dev/zero) or wait for a person (a terminal).
TEST(ResponseFile, PipeIsReadAndDeviceRefused) {
    test::TempDir dir;
    test::write_file(dir / "pal.rgb", std::string(48, '\x05'));
    auto piped = test::run_planox({"out", "@/dev/stdin"}, {.cwd = dir.path(), .input = "-R pal.rgb\n-R pal.rgb\n"});
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(std::filesystem::file_size(dir / "out.zr7"), 40u + 2 * 65u);

    auto device = test::run_planox({"out", "@/dev/zero"}, {.cwd = dir.path()});
    EXPECT_EQ(device.status, 3);
    EXPECT_EQ(device.err, test::sjis(test::cannot_open_source("/dev/zero")));
}

}  // namespace
}  // namespace planox

