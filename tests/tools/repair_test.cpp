// zr7 repair cuts off only a partial tail; zr7 check and render read huge containers in small memory.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <unistd.h>

#include "tests/support/run_program.h"
#include "tests/tools/tool_fixtures.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace planox::test {
namespace {

const std::vector<uint8_t> EMPTY_STREAM{0x00, 0x50, 0x0F};  // skip to 80, end

std::vector<uint8_t> sound_container() {
    std::array<uint8_t, 48> grey{};
    return container_header("a") + palette_entry("p.rgb", grey) + image_entry(1, "a.mag", EMPTY_STREAM, {0, 0, 79, 399});
}

TEST(Repair, CutsOffAPartialTailAndNothingElse) {
    const std::vector<uint8_t> sound = sound_container();  // entries at 40 and 105, 135 bytes
    const std::vector<uint8_t> cut_image = image_entry(2, "b.mag", EMPTY_STREAM, {0, 0, 79, 399});
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        int status;
        std::string says;
        size_t size_after;
    } cases[] = {
        {"sound", sound, 0, "ends with a whole entry, nothing to cut: 2 entries, 135 bytes", sound.size()},
        {"partial image entry", sound + std::vector<uint8_t>(cut_image.begin(), cut_image.begin() + 30), 0,
         "entry 3 at offset 135: truncated difference entry: its fixed fields need 43 bytes, 30 remain; removing this "
         "partial tail of 30 bytes",
         sound.size()},
        {"a lone type byte", sound + std::vector<uint8_t>{0}, 0, "removing this partial tail of 1 bytes", sound.size()},
        {"unknown type: damage, not a tail", sound + std::vector<uint8_t>{9, 1, 2}, 1,
         "entry 3 at offset 135: unknown entry type 9 (types are 0 to 4); that is no partial tail, nothing changed",
         sound.size() + 3},
        {"not ZR7", std::vector<uint8_t>{'G', 'I', 'F', '8'}, 1, "not a ZR7 file", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        write_file(dir / "c.zr7", c.file);
        RunResult r = run_zr7({"repair", dir / "c.zr7"});
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_NE((r.out + r.err).find(c.says), std::string::npos) << r.out << r.err;
        const std::string after = read_file(dir / "c.zr7");
        EXPECT_EQ(after.size(), c.size_after);
        EXPECT_EQ(after, std::string(c.file.begin(), c.file.begin() + static_cast<long>(after.size())));  // a prefix
        if (c.status == 0) {
            EXPECT_EQ(run_zr7({"check", dir / "c.zr7"}).status, 0);
        }
    }
    TempDir dir;
    EXPECT_EQ(run_zr7({"repair", dir.path()}).status, 3);  // a directory
}

// 2 GiB of zeros after the header read as 33 million palette entries and a partial tail. Checked
// and refused in a second or two; under a 64 MiB address space where the build allows one.
TEST(HugeContainer, IsWalkedInSmallMemory) {
    TempDir dir;
    write_file(dir / "big.zr7", container_header("a"));
    ASSERT_EQ(::truncate((dir / "big.zr7").c_str(), off_t{1} << 31), 0);
    RunOptions options;
#if !defined(__SANITIZE_ADDRESS__)  // the sanitizer reserves far more address space than that
    options.address_space_limit = uint64_t{64} << 20;
#endif
    const std::string want = "entry 33038210 at offset 2147483625: truncated palette entry: its fixed fields need 65 "
                             "bytes, 23 remain (a partial tail";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"check", (dir / "big.zr7").string()},
          std::vector<std::string>{"render", (dir / "big.zr7").string(), (dir / "big.png").string()}}) {
        SCOPED_TRACE(args[0]);
        const auto start = std::chrono::steady_clock::now();
        RunResult r = run_program(ZR7_BINARY, args, options);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find(want.substr(0, args[0] == "check" ? want.size() : want.find(" (a partial"))),
                  std::string::npos)
            << r.err;
#if !defined(__SANITIZE_ADDRESS__)
        EXPECT_LT(took, std::chrono::seconds(3));
#endif
    }
}

}  // namespace
}  // namespace planox::test
