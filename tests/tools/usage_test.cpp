// zr7's exit statuses for wrong calls and for files it cannot read or write.
#include <gtest/gtest.h>

#include "tests/tools/tool_fixtures.h"

namespace planox::test {
namespace {

TEST(Usage, WrongCallsAndFileFailuresHaveTheirStatuses) {
    TempDir dir;
    std::array<uint8_t, 48> palette{};
    write_file(dir / "c.zr7", container_header("a") + image_entry(1, "a.mag", {0x00, 0x50, 0x0F}) +
                                   palette_entry("p.rgb", palette));
    std::string c = dir / "c.zr7";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string says;
    } cases[] = {
        {{}, 2, "zr7 list FILE"},
        {{"--help"}, 0, ""},
        {{"render", "--help"}, 0, ""},
        {{"frobnicate"}, 2, "unknown command"},
        {{"list"}, 2, "which container"},
        {{"list", c, "--bogus"}, 2, "unknown option"},
        {{"check"}, 2, "usage"},
        {{"render", c}, 2, "no output"},
        {{"render", c, dir / "o.png", "--entry", "3"}, 2, "entry 3 asked for, the container has 2"},
        {{"render", c, dir / "o.png", "--entry", "0"}, 2, "--entry takes a number"},
        {{"render", c, dir / "o.png", "--palette", "1"}, 2, "entry 1 is not a palette entry"},
        {{"render", c, dir / "o.png", "--palette", "2", "--mag", "x.mag"}, 2, "give one"},
        {{"render", c, dir / "o.png", "--scale", "9"}, 2, "--scale takes a number from 1 to 8"},
        {{"render", c, dir / "o.png", "--palette", "2"}, 0, ""},
        {{"mag", "--info"}, 2, "usage"},
        {{"png2mag", "in.png"}, 2, "usage"},
        // Options read one way: a value missing, empty or bad; a flag given a value.
        {{"mag", "-o"}, 2, "zr7: mag: -o needs a value\n"},
        {{"mag", "-o", dir.path(), "-j", "", "x.mag"}, 2, "zr7: mag: -j needs a value\n"},
        {{"mag", "-o", dir.path(), "-j", "0", "x.mag"}, 2, "zr7: mag: -j takes a number from 1 to 256\n"},
        {{"mag", "-j", "2", "x.mag", dir / "o.png"}, 2, "zr7: mag: -j goes with -o DIR\n"},
        {{"mag", "x.mag", dir / "o.png", "--crop=1"}, 2, "zr7: mag: unknown option \"--crop=1\"\n"},
        {{"png2mag", "in.png", "o.mag", "--at"}, 2, "zr7: png2mag: --at takes X,Y, each from 0 to 65535\n"},
        {{"png2mag", "--at=1", "in.png", "o.mag"}, 2, "--at takes X,Y"},
        {{"png2mag", "--colors=1", "in.png", "o.mag"}, 2, "zr7: png2mag: --colors takes a number from 2 to 16\n"},
        {{"png2mag", "--dither=1", "in.png", "o.mag"}, 2, "zr7: png2mag: unknown option \"--dither=1\"\n"},
        {{"thumbnail", "--mag=", c, dir / "o.png"}, 2, "zr7: thumbnail: --mag needs a name\n"},
        {{"thumbnail", "--palette=0", c, dir / "o.png"}, 2, "--palette takes a number from 1 to 1073741824"},
        {{"thumbnail", c, dir / "o.png", "-s"}, 2, "zr7: thumbnail: -s takes a number from 1 to 4096\n"},
        {{"list", dir / "missing.zr7"}, 3, "cannot read"},
        {{"check", dir / "missing.zr7"}, 3, "cannot read"},
        {{"render", dir / "missing.zr7", dir / "o.png"}, 3, "cannot read"},
        {{"render", c, dir / "no-dir" / "o.png"}, 3, "cannot write"},
        {{"render", c, "--all", dir / "c.zr7"}, 3, "cannot make the frame directory"},
        {{"mag", dir / "missing.mag", dir / "o.png"}, 3, "cannot read"},
    };
    for (const auto& k : cases) {
        RunResult r = run_zr7(k.args);
        std::string call;
        for (const auto& a : k.args) call += " " + a;
        EXPECT_EQ(r.status, k.status) << "zr7" << call << "\n" << r.err;
        EXPECT_NE(r.err.find(k.says), std::string::npos) << "zr7" << call << "\n" << r.err;
    }
}

}  // namespace
}  // namespace planox::test
