// zr7 takes names as planox does, never writes over what it reads, and renders a container's
// frames in its colours.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "tests/support/mag_fixtures.h"
#include "tests/tools/tool_fixtures.h"

namespace planox::test {
namespace {

namespace fs = std::filesystem;

const std::vector<uint8_t> EMPTY_STREAM{0x00, 0x50, 0x0F};  // skip to 80, end

std::array<uint8_t, 48> red_first() {
    std::array<uint8_t, 48> rgb{};
    rgb[0] = 15;  // colour 0 red
    return rgb;
}

TEST(Zr7Names, DefaultExtensionsAndCaseVariantsAsPlanoxFormsThem) {
    TempDir dir;
    write_file(dir / "OUT.ZR7", container_header("a") + image_entry(1, "a.mag", EMPTY_STREAM) +
                                    palette_entry("p.rgb", red_first()));
    std::mt19937 rng(1);
    write_mag_file(dir / "PIC.MAG", random_picture(rng, 0, 0, 64, 16));
    struct Case {
        std::vector<std::string> args;
        std::string out;  // the start of what it prints
        std::string made;  // a file it writes
    } cases[] = {
        {{"list", "out"}, "file      out.zr7, 135 bytes\n", ""},
        {{"check", "out"}, "out.zr7: intact, 2 entries (1 image, 1 palette), 135 bytes\n", ""},
        {{"render", "out", "r.png", "--mag", "pic"}, "", "r.png"},
        {{"mag", "pic", "m.png"}, "", "m.png"},
        {{"mag", "--info", "pic"}, "file          pic.mag, ", ""},
        {{"png2mag", "m.png", "new"}, "", "new.mag"},
    };
    for (const auto& c : cases) {
        RunResult r = run_zr7(c.args, dir.path());
        const std::string label = ::testing::PrintToString(c.args);
        EXPECT_EQ(r.status, 0) << label << "\n" << r.err;
        EXPECT_EQ(r.out.substr(0, c.out.size()), c.out) << label;
        if (!c.made.empty()) {
            EXPECT_TRUE(fs::exists(dir / c.made)) << label;
        }
    }
    EXPECT_EQ(run_zr7({"check", "one"}, dir.path()).err, "zr7: one.zr7: cannot read: No such file or directory\n");
}

// A file name can hold any byte but "/" and NUL; an escape sequence in one must not reach the
// terminal, whatever the locale.
TEST(Zr7Names, ControlBytesOfAFileNameAreShownAsEscapesInEveryLine) {
    TempDir dir;
    write_file(dir / "a\x1B[2J.zr7", container_header("a") + image_entry(1, "a.mag", EMPTY_STREAM));
    std::mt19937 rng(4);
    write_mag_file(dir / "\tpic.mag", random_picture(rng, 0, 0, 32, 8));
    struct Case {
        std::vector<std::string> args;
        std::string out, err;  // the start of each
    } cases[] = {
        {{"list", "a\x1B[2J"}, "file      a\\x1B[2J.zr7, ", ""},
        {{"check", "a\x1B[2J"}, "a\\x1B[2J.zr7: intact, ", ""},
        {{"repair", "a\x1B[2J"}, "a\\x1B[2J.zr7: ends with a whole entry", ""},
        {{"mag", "--info", "\tpic"}, "file          \\x09pic.mag, ", ""},
        {{"check", "b\x07"}, "", "zr7: b\\x07.zr7: cannot read: "},
    };
    for (const auto& c : cases) {
        for (const char* lang : {"C", "C.UTF-8"}) {
            RunOptions options;
            options.cwd = dir.path();
            options.env = {{"LANG", lang}};
            RunResult r = run_program(ZR7_BINARY, c.args, options);
            const std::string label = ::testing::PrintToString(c.args) + " " + lang;
            EXPECT_EQ(r.out.substr(0, c.out.size()), c.out) << label;
            EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << label;
            for (char byte : r.out + r.err) EXPECT_FALSE(byte != '\n' && static_cast<unsigned char>(byte) < 0x20) << label;
        }
    }
}

TEST(Zr7Outputs, AnOutputThatIsAnInputIsRefusedBeforeAnythingIsWritten) {
    TempDir dir;
    const std::vector<uint8_t> container = container_header("a") + image_entry(1, "a.mag", EMPTY_STREAM);
    write_file(dir / "c.zr7", container);
    std::mt19937 rng(2);
    write_mag_file(dir / "p.mag", random_picture(rng, 0, 0, 32, 8));
    ASSERT_EQ(run_zr7({"mag", "p.mag", "p.png"}, dir.path()).status, 0);
    fs::create_hard_link(dir / "c.zr7", dir / "hard.png");
    fs::create_directory(dir / "frames");
    fs::create_symlink(dir / "c.zr7", dir / "frames" / "frame0001.png");
    fs::copy_file(dir / "p.png", dir / "Q.PNG");
    const std::string mag = read_file(dir / "p.mag"), png = read_file(dir / "p.png");
    struct Case {
        std::vector<std::string> args;
        std::string input;
    } cases[] = {
        {{"render", "c", "c.zr7"}, "c.zr7"},
        {{"render", "c", "hard.png"}, "c.zr7"},
        {{"render", "c", "--all", "frames"}, "c.zr7"},
        {{"render", "c", "p.mag", "--mag", "p"}, "p.mag"},
        {{"mag", "p", "p.mag"}, "p.mag"},
        {{"png2mag", "p.png", "p.png"}, "p.png"},
        {{"png2mag", "q.png", "Q.PNG"}, "Q.PNG"},  // q.png is read as its one case variant
    };
    for (const auto& c : cases) {
        RunResult r = run_zr7(c.args, dir.path());
        const std::string label = ::testing::PrintToString(c.args);
        EXPECT_EQ(r.status, 2) << label;
        EXPECT_NE(r.err.find("is the input " + c.input + "; it is not written over"), std::string::npos) << label << r.err;
    }
    // A batch into a directory where an input already stands under its output's name: that
    // picture is refused, the others are written.
    fs::create_symlink(dir / "p.mag", dir / "frames" / "p.png");
    fs::copy_file(dir / "p.mag", dir / "r.mag");
    RunResult batch = run_zr7({"mag", "-o", "frames", "p.mag", "r.mag"}, dir.path());
    EXPECT_NE(batch.status, 0);
    EXPECT_NE(batch.err.find("is the input p.mag; it is not written over"), std::string::npos) << batch.err;
    EXPECT_EQ(read_file(dir / "frames" / "r.png"), png);
    EXPECT_EQ(read_file(dir / "c.zr7"), std::string(container.begin(), container.end()));
    EXPECT_EQ(read_file(dir / "p.mag"), mag);
    EXPECT_EQ(read_file(dir / "p.png"), png);
    EXPECT_EQ(read_file(dir / "Q.PNG"), png);
}

// A Unix socket bound under the name: a file that no open() can open (ENXIO).
void make_socket(const fs::path& at) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(at.string().size(), sizeof address.sun_path) << at;
    std::strcpy(address.sun_path, at.c_str());
    EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << at;
    ::close(fd);
}

// Reading a pipe would wait for a writer and a device could be read for ever; a socket cannot be
// read as a file at all: every input of every command is refused at once, before any output is
// made, in the same words.
TEST(Zr7Inputs, APipeADeviceASocketOrADirectoryIsRefusedAtOnceAsNoRegularFile) {
    TempDir dir;
    write_file(dir / "c.zr7", container_header("a") + image_entry(1, "a.mag", EMPTY_STREAM));
    std::mt19937 rng(3);
    write_mag_file(dir / "p.mag", random_picture(rng, 0, 0, 32, 8));
    fs::create_directory(dir / "pictures");
    RunOptions in_dir;
    in_dir.cwd = dir.path();
    in_dir.time_limit = std::chrono::seconds(10);  // a run that hangs on its input fails by name
    // Each kind of file under each extension an input may take.
    struct Kind {
        const char* what;
        std::function<void(const fs::path&)> make;
    } kinds[] = {
        {"a named pipe", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0); }},
        {"a link to /dev/zero", [](const fs::path& at) { fs::create_symlink("/dev/zero", at); }},
        {"a directory", [](const fs::path& at) { fs::create_directory(at); }},
        {"a socket", [](const fs::path& at) { make_socket(at); }},
    };
    // X is the input under test.
    const std::vector<std::vector<std::string>> calls = {
        {"list", "X.zr7"},           {"list", "X.zr7", "--json"}, {"check", "X.zr7"},
        {"repair", "X.zr7"},         {"render", "X.zr7", "o.png"}, {"render", "c", "o.png", "--mag", "X.mag"},
        {"mag", "X.mag", "o.png"},   {"mag", "X&p", "o.png"},     {"mag", "p&X", "o.png"},
        {"mag", "--info", "X.mag"},  {"mag", "--info", "p&X"},    {"mag", "-o", "pictures", "X.mag"},
        {"png2mag", "X.png", "o.mag"}, {"thumbnail", "X.zr7", "o.png"}, {"thumbnail", "X.mag", "o.png"},
        {"animate", "X.zr7", "o.gif"},
    };
    for (const Kind& kind : kinds) {
        for (const char* extension : {".zr7", ".mag", ".png"}) kind.make(dir / (std::string("X") + extension));
        const std::set<std::string> before = names_in(dir.path());
        for (std::vector<std::string> call : calls) {
            const std::string label = std::string(kind.what) + ": zr7 " + ::testing::PrintToString(call);
            RunResult r = run_program(ZR7_BINARY, call, in_dir);
            EXPECT_EQ(r.status, 3) << label << "\n" << r.err;
            EXPECT_NE(r.err.find("not a regular file"), std::string::npos) << label << "\n" << r.err;
            EXPECT_EQ(names_in(dir.path()), before) << label;
            EXPECT_TRUE(fs::is_empty(dir / "pictures")) << label;
        }
        for (const char* extension : {".zr7", ".mag", ".png"}) fs::remove(dir / (std::string("X") + extension));
    }
    // A name given without a default extension reaches the device itself.
    RunResult r = run_program(ZR7_BINARY, {"png2mag", "/dev/zero", "o.mag"}, in_dir);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "zr7: /dev/zero: cannot read: not a regular file\n");
    EXPECT_FALSE(fs::exists(dir / "o.mag"));
}

TEST(Zr7Render, AllColoursFramesBeforeThePaletteWithTheFirstOneAndCountsThem) {
    TempDir dir;
    write_file(dir / "c.zr7", container_header("a") + image_entry(1, "a.mag", EMPTY_STREAM) +
                                  palette_entry("p.rgb", red_first()) + image_entry(1, "b.mag", EMPTY_STREAM));
    RunResult r = run_zr7({"render", "c", "--all", "frames"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "frames: 2 frames written\n");
    for (const char* frame : {"frame0001.png", "frame0002.png"})
        EXPECT_EQ(read_png(dir / "frames" / frame).palette.at(0), (Rgb8{255, 0, 0})) << frame;
    EXPECT_EQ(run_zr7({"render", "c", "--all", "one", "--entry", "1"}, dir.path()).out, "one: 1 frame written\n");
}

}  // namespace
}  // namespace planox::test
