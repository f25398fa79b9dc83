// Pairs split at "&" (else "+"), and the default extension unless a dot follows the last separator.
#include "driver/file_names.h"

#include <gtest/gtest.h>

#include <string>

namespace planox {
namespace {

struct NameCase {
    const char* argument;
    const char* first;
    const char* second;
    const char* cut_argument;  // the caller's argument after the call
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
        std::string argument = c.argument;
        std::string second = "stale";
        EXPECT_EQ(form_file_names(argument.data(), MAG_EXTENSION, &second), c.first) << c.argument;
        EXPECT_EQ(second, c.second) << c.argument;
        EXPECT_STREQ(argument.c_str(), c.cut_argument) << c.argument;
    }
}

TEST(FileNames, SecondCallOnCutArgumentHasNoSecondName) {
    std::string argument = "a&b";
    std::string second;
    form_file_names(argument.data(), MAG_EXTENSION, &second);
    EXPECT_EQ(form_file_names(argument.data(), MAG_EXTENSION, &second), "a.mag");
    EXPECT_EQ(second, "");
}

TEST(FileNames, ContainerNameDropsTheSecondPart) {
    std::string argument = "x&y";
    EXPECT_EQ(form_file_names(argument.data(), CONTAINER_EXTENSION, nullptr), "x.zr7");
    EXPECT_STREQ(argument.c_str(), "x");
}

TEST(FileNames, LongNamesAreHeldWhole) {
    std::string argument(300, 'n');
    EXPECT_EQ(form_file_names(argument.data(), CONTAINER_EXTENSION, nullptr), std::string(300, 'n') + ".zr7");
}

}  // namespace
}  // namespace planox
