// zr7 repair cuts off a recorded partial tail, and damage only with --force; zr7 check and render read huge containers in small memory.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <unistd.h>

#include "container/container_layout.h"
#include "tests/support/append_records.h"
#include "tests/support/demo_container.h"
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

std::string text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Plain repair cuts what the record of an unfinished append accounts for; damage it describes and
// leaves, with what a cut would remove; --force cuts damage too. A header is never touched.
TEST(Repair, CutsARecordedTailAndDamageOnlyWithForce) {
    const std::string sound = text(sound_container());  // entries at 40 and 105, 135 bytes
    const std::string cut_image = text(image_entry(2, "b.mag", EMPTY_STREAM, {0, 0, 79, 399}));
    const std::string partial = sound + cut_image.substr(0, 30);
    const std::string& demo = demo_container();
    const std::vector<size_t> at = entry_offsets(demo);
    std::string size_damaged = demo;  // entry 3's size runs far past the end
    size_damaged[at[2] + IMAGE_SIZE_AT + 1] = '\xFF';
    const std::string unknown_type = sound + "\x09" + sound.substr(HEADER_BYTES);  // whole entries follow
    struct Case {
        const char* what;
        std::string file;
        bool recorded;  // a record of appending cut_image at the end of `sound` is on the file
        bool force;
        int status;
        std::string says;
        size_t size_after;
    } cases[] = {
        {"sound", sound, false, false, 0, "ends with a whole entry, nothing to cut: 2 entries, 135 bytes", sound.size()},
        {"recorded partial entry", partial, true, false, 0,
         "entry 3 at offset 135: truncated difference entry: its fixed fields need 43 bytes, 30 remain; removing this "
         "partial tail of 30 bytes, left by an append that did not finish",
         sound.size()},
        {"unrecorded partial entry", partial, false, false, 1,
         "30 remain; that is damage, not a partial tail: no unfinished append accounts for it; nothing changed. zr7 "
         "repair --force would cut 30 bytes from offset 135, none of which walk as whole entries",
         partial.size()},
        {"unrecorded partial entry, forced", partial, false, true, 0,
         "damage, not a partial tail; --force: removing 30 bytes from offset 135, none of which walk as whole entries",
         sound.size()},
        {"unknown type with whole entries after it", unknown_type, false, false, 1,
         "entry 3 at offset 135: unknown entry type 9 (types are 0 to 4); that is damage, not a partial tail: no "
         "unfinished append accounts for it; nothing changed. zr7 repair --force would cut 96 bytes from offset 135, "
         "95 of which still walk as whole entries (2 entries from offset 136 to the end)",
         unknown_type.size()},
        {"entry 3's size damaged in the demo container, forced", size_damaged, false, true, 0,
         "--force: removing " + std::to_string(demo.size() - at[2]) + " bytes from offset " + std::to_string(at[2]) +
             ", " + std::to_string(demo.size() - at[3]) + " of which still walk as whole entries (9 entries from offset " +
             std::to_string(at[3]) + " to the end)",
         at[2]},
        {"not ZR7, forced", "GIF8", false, true, 1, "not a ZR7 file", 4},
        {"header cut short, forced", sound.substr(0, 39), false, true, 1, "the header is cut short: 39 of its 40 bytes; "
                                                                          "nothing changed", 39},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        write_file(dir / "c.zr7", c.file);
        if (c.recorded) put_append_record(dir / "c.zr7", append_record_for(dir / "c.zr7", sound.size(), cut_image));
        std::vector<std::string> args = {"repair", (dir / "c.zr7").string()};
        if (c.force) args.insert(args.begin() + 1, "--force");
        RunResult r = run_zr7(args);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_NE((r.out + r.err).find(c.says), std::string::npos) << r.out << r.err;
        const std::string after = read_file(dir / "c.zr7");
        EXPECT_EQ(after, c.file.substr(0, c.size_after));  // a prefix, or all of it
        EXPECT_EQ(run_zr7({"check", dir / "c.zr7"}).status, c.status == 0 ? 0 : 1);
    }
    TempDir dir;
    EXPECT_EQ(run_zr7({"repair", dir.path()}).status, 3);  // a directory
}

// Zeros read as palette entries from every offset: the search for whole entries past damage in
// front of 128 MiB of them stops after a million entries instead of reading the tail 65 times.
TEST(Repair, SearchPastDamageEndsInAZeroTail) {
    TempDir dir;
    write_file(dir / "z.zr7", container_header("a") + std::vector<uint8_t>{9});
    ASSERT_EQ(::truncate((dir / "z.zr7").c_str(), off_t{1} << 27), 0);
    const auto start = std::chrono::steady_clock::now();
    RunResult r = run_zr7({"repair", dir / "z.zr7"});
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("would cut 134217688 bytes from offset 40, of which it is not known how many still walk as "
                         "whole entries (the search for them stopped after reading 1000000 entries)"),
              std::string::npos)
        << r.err;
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
                             "bytes, 23 remain (damage that no unfinished append";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"check", (dir / "big.zr7").string()},
          std::vector<std::string>{"render", (dir / "big.zr7").string(), (dir / "big.png").string()}}) {
        SCOPED_TRACE(args[0]);
        const auto start = std::chrono::steady_clock::now();
        RunResult r = run_program(ZR7_BINARY, args, options);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find(want.substr(0, args[0] == "check" ? want.size() : want.find(" (damage"))),
                  std::string::npos)
            << r.err;
#if !defined(__SANITIZE_ADDRESS__)
        // About a second on an idle machine: the bound is there to catch a walk slowed many times
        // over, not a machine busy with other builds.
        EXPECT_LT(took, std::chrono::seconds(10));
#endif
    }
}

// Two million empty palette entries: thumbnail and animate, which look at every palette before
// they draw, keep the colours they need, not every palette, and stay within 64 MiB.
TEST(HugeContainer, ManyPalettesAreDrawnInSmallMemory) {
    TempDir dir;
    write_file(dir / "pal.zr7", container_header("a"));
    ASSERT_EQ(::truncate((dir / "pal.zr7").c_str(), off_t{HEADER_BYTES} + off_t{65} * (2 << 20)), 0);
    RunOptions options;
#if !defined(__SANITIZE_ADDRESS__)
    options.address_space_limit = uint64_t{64} << 20;
#endif
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    for (const Case& c : {Case{{"thumbnail", dir / "pal.zr7", dir / "t.png"}, 0},
                          Case{{"animate", dir / "pal.zr7", dir / "a.png", "--to", "3"}, 0}}) {
        SCOPED_TRACE(c.args[0]);
        RunResult r = run_program(ZR7_BINARY, c.args, options);
        EXPECT_EQ(r.status, c.status) << r.err;
    }
}

}  // namespace
}  // namespace planox::test
