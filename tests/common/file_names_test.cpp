// Pairs split at "&" (else "+"), and the default extension unless a dot follows the last separator.
#include "common/file_names.h"

#include <gtest/gtest.h>

#include <string>

namespace planox {
namespace {

struct NameCase {
    const char* argument;
    const char* first;
    const char* second;
    const char* typed;  // the argument up to its separator
};

TEST(FileNames, PairsAndDefaultExtension) {
    const NameCase cases[] = {
        {"pic", "pic.mag", "", "pic"},
        {"PIC.MAG", "PIC.MAG", "", "PIC.MAG"},
        {"pic.rgb", "pic.rgb", "", "pic.rgb"},
        {"old.d\\pic", "old.d\\pic.mag", "", "old.d\\pic"},
        {"old.d/pic", "old.d/pic.mag", "", "old.d/pic"},
        {"../pics/a", "../pics/a.mag", "", "../pics/a"},
        {"../pics/a.MAG", "../pics/a.MAG", "", "../pics/a.MAG"},
        {"dir\\x.y", "dir\\x.y", "", "dir\\x.y"},
        {"a&b", "a.mag", "b.mag", "a"},
        {"a+b.rgb", "a.mag", "b.rgb", "a"},
        {"a&b+c", "a.mag", "b+c.mag", "a"},
        {"a+b&c", "a+b.mag", "c.mag", "a+b"},
        {"a&", "a.mag", ".mag", "a"},
        {"&b", ".mag", "b.mag", ""},
        {"", ".mag", "", ""},
        // "\x95\x5C" is one double-byte character whose second byte is "\": the rule works on bytes.
        {"x.d\x95\x5Cpic", "x.d\x95\x5Cpic.mag", "", "x.d\x95\x5Cpic"},
    };
    for (const auto& c : cases) {
        const FormedNames names = form_file_names(c.argument, MAG_EXTENSION);
        EXPECT_EQ(names.first, c.first) << c.argument;
        EXPECT_EQ(names.second, c.second) << c.argument;
        EXPECT_EQ(names.typed, c.typed) << c.argument;
    }
}

TEST(FileNames, TypedPartHasNoSecondName) {
    const FormedNames names = form_file_names(form_file_names("a&b", MAG_EXTENSION).typed, MAG_EXTENSION);
    EXPECT_EQ(names.first, "a.mag");
    EXPECT_EQ(names.second, "");
}

TEST(FileNames, ContainerNameDropsTheSecondPart) {
    const FormedNames names = form_file_names("x&y", CONTAINER_EXTENSION);
    EXPECT_EQ(names.first, "x.zr7");
    EXPECT_EQ(names.typed, "x");
}

TEST(FileNames, LongNamesAreHeldWhole) {
    EXPECT_EQ(form_file_names(std::string(300, 'n'), CONTAINER_EXTENSION).first, std::string(300, 'n') + ".zr7");
}

}  // namespace
}  // namespace planox
