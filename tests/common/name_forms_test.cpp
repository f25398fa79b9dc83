// Names from old disks and from Linux: the case variant that is opened, and the Shift-JIS form a
// name is stored in.
#include <gtest/gtest.h>

#include "common/name_case.h"
#include "common/text_encoding.h"
#include "tests/support/run_program.h"

namespace planox {
namespace {

TEST(NameToOpen, ExactNameWinsThenTheOneCaseVariant) {
    test::TempDir dir;
    for (const char* name : {"TITLE.MAG", "pic.mag", "PIC.MAG", "A.MAG", "a.Mag", "sub"}) {
        if (std::string(name) == "sub")
            std::filesystem::create_directory(dir / name);
        else
            test::write_file(dir / name, "x");
    }
    test::write_file(dir / "sub" / "Deep.Rgb", "x");
    const std::string d = dir.path().string() + "/";
    struct Case {
        std::string formed, opened;
    } cases[] = {
        {d + "title.mag", d + "TITLE.MAG"},    // found
        {d + "pic.mag", d + "pic.mag"},        // exact wins over PIC.MAG
        {d + "PIC.MAG", d + "PIC.MAG"},
        {d + "a.mag", d + "a.mag"},            // two variants, no exact: no guess
        {d + "none.mag", d + "none.mag"},      // nothing
        {d + "sub/deep.rgb", d + "sub/Deep.Rgb"},
        {d + "SUB/deep.rgb", d + "SUB/deep.rgb"},  // only the last part is looked up
        {d + "titlE.mag/x", d + "titlE.mag/x"},
    };
    for (const auto& c : cases) EXPECT_EQ(name_to_open(c.formed), c.opened) << c.formed;

    // A bare name is looked up in the current directory.
    std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    EXPECT_EQ(name_to_open("Title.mag"), "TITLE.MAG");
    std::filesystem::current_path(previous);
}

TEST(NameInSjis, Utf8NamesThatConvertWholeBecomeShiftJis) {
    struct Case {
        std::string name, stored;
    } cases[] = {
        {"pic.mag", "pic.mag"},
        {"さくら.mag", test::to_cp932("さくら.mag")},
        {"/home/me/写真/ｶﾅ.mag", test::to_cp932("/home/me/写真/ｶﾅ.mag")},
        {"\x83\x65\x83X\x83g.mag", "\x83\x65\x83X\x83g.mag"},  // Shift-JIS already: not UTF-8
        {"\xE3\x81.mag", "\xE3\x81.mag"},                     // a UTF-8 character cut short
        {"\xC0\xAF.mag", "\xC0\xAF.mag"},                     // an overlong "/"
        {"\xED\xA0\x80.mag", "\xED\xA0\x80.mag"},             // a surrogate
        {"さくら\xF0\x9F\x98\x80.mag", "さくら\xF0\x9F\x98\x80.mag"},  // part has no Shift-JIS form
    };
    for (const auto& c : cases) EXPECT_EQ(name_in_sjis(c.name), c.stored) << c.name;
}

}  // namespace
}  // namespace planox
