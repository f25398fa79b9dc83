// zr7 list: header and entry rows, as text and as JSON, from a container built byte by byte.
#include <gtest/gtest.h>

#include "tests/tools/tool_fixtures.h"

namespace planox::test {
namespace {

// Author テスト in Shift-JIS; a name that fills its 16 bytes; a name with a byte that is no
// character; one entry of each kind.
std::vector<uint8_t> sample_container() {
    std::array<uint8_t, 48> palette{};
    for (size_t i = 0; i < 48; ++i) palette[i] = static_cast<uint8_t>(i % 16);
    return container_header("\x83\x65\x83\x58\x83\x67", {0, 1, 0, 0, 0}) + palette_entry("PAL.rgb", palette) +
           image_entry(3, "0123456789abcdef", {0x00, 0x50, 0x0F}, {2, 10, 5, 20}) +
           image_entry(2, "b\x80.mag", {0x00, 0x50, 0x0F}, {0, 0, 79, 399}, "a,b.mag");
}

void expect_has(const std::string& text, const std::string& part) {
    EXPECT_NE(text.find(part), std::string::npos) << "missing: " << part << "\nin:\n" << text;
}

TEST(List, ShowsHeaderAndOneRowPerEntry) {
    TempDir dir;
    write_file(dir / "c.zr7", sample_container());
    RunResult r = run_zr7({"list", dir / "c.zr7"});
    ASSERT_EQ(r.status, 0) << r.err;
    expect_has(r.out, "author    テスト\n");
    expect_has(r.out, "reserved 00 01 00 00 00\n");
    expect_has(r.out, "entries   3\n");
    // Offsets: 40, then 40 + 65, then 105 + 27 + 3.
    const std::string rows[] = {
        "   1        40  palette             48",
        "   2       105  image-fast           3  (2, 10)-(5, 20)      (16, 10)-(47, 20)      0123456789abcdef\n",
        "   3       135  difference           3  (0, 0)-(79, 399)     (0, 0)-(639, 399)      b\\x80.mag  (reference a,b.mag)\n",
    };
    for (const auto& row : rows) expect_has(r.out, row);
    expect_has(r.out, "palette 012 345 678 9ab cde f01");
}

TEST(List, JsonHoldsTheSameFields) {
    TempDir dir;
    write_file(dir / "c.zr7", sample_container());
    RunResult r = run_zr7({"list", "--json", dir / "c.zr7"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string parts[] = {
        "\"author\": \"テスト\", \"author_hex\": \"836583588367",
        "\"reserved\": [0, 1, 0, 0, 0]",
        "{\"index\": 1, \"offset\": 40, \"type\": 0, \"type_name\": \"palette\", \"name\": \"PAL.rgb\"",
        "\"palette\": [0, 1, 2, 3,",
        "{\"index\": 2, \"offset\": 105, \"type\": 3, \"type_name\": \"image-fast\", \"name\": \"0123456789abcdef\"",
        "\"box\": {\"x1\": 2, \"y1\": 10, \"x2\": 5, \"y2\": 20}, \"pixels\": {\"x1\": 16, \"y1\": 10, \"x2\": 47, \"y2\": 20}, "
        "\"size\": 3, \"length\": 30}",
        "\"name\": \"b\\\\x80.mag\", \"name_hex\": \"62802e6d616700000000000000000000\", \"reference\": \"a,b.mag\"",
        "\"fault\": null",
    };
    for (const auto& part : parts) expect_has(r.out, part);
}

TEST(List, ShowsTheEntriesBeforeAFaultAndTheFault) {
    TempDir dir;
    std::vector<uint8_t> file = sample_container();
    file.resize(file.size() - 2);
    write_file(dir / "c.zr7", file);
    RunResult text = run_zr7({"list", dir / "c.zr7"});
    EXPECT_EQ(text.status, 1);
    expect_has(text.out, "entries   2\n");
    expect_has(text.out, "fault     entry 3 at offset 135: truncated difference entry: it needs 46 bytes, 44 remain\n");
    RunResult json = run_zr7({"list", dir / "c.zr7", "--json"});
    EXPECT_EQ(json.status, 1);
    expect_has(json.out, "\"fault\": {\"index\": 3, \"offset\": 135, \"problem\": \"truncated difference entry");

    write_file(dir / "n.zr7", std::string("GIF89a"));
    RunResult refused = run_zr7({"list", dir / "n.zr7"});
    EXPECT_EQ(refused.status, 1);
    expect_has(refused.err, "not a ZR7 file");
}

}  // namespace
}  // namespace planox::test
