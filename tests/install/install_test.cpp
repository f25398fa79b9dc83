// make install puts the two programs and their manual pages under DESTDIR/PREFIX, man renders the
// pages without a warning, and make uninstall takes all of it away again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>

#include "tests/support/run_program.h"

// Designated initializers below leave the fields they do not name at their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace planox::test {
namespace {

namespace fs = std::filesystem;

const char* const INSTALLED[] = {"bin/planox", "bin/zr7", "share/man/man1/planox.1", "share/man/man1/zr7.1"};

// The full name of a command on PATH, or empty.
std::string on_path(const std::string& command) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    for (size_t start = 0; start <= dirs.size();) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        fs::path candidate = fs::path(dirs.substr(start, end - start)) / command;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return {};
}

TEST(Install, DestdirGetsProgramsAndPagesThatRenderAndUninstallRemovesThem) {
    TempDir dest;
    const std::string prefix = "/usr/local";
    const fs::path root = dest.path().string() + prefix;
    std::map<std::string, std::string> env{{"PATH", std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"},
                                           {"DESTDIR", dest.path()}};
    // What make install runs once the programs are built.
    RunResult installed = run_program(CMAKE_COMMAND, {"--install", PLANOX_BINARY_DIR, "--prefix", prefix}, {.env = env});
    ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
    for (const char* file : INSTALLED) EXPECT_TRUE(fs::is_regular_file(root / file)) << file;
    EXPECT_EQ(run_program(root / "bin/zr7", {"--version"}).out.substr(0, 8), "zr7 1.0 ");
    EXPECT_EQ(run_program(root / "bin/planox", {"--version"}).status, 0);

    const std::string man = on_path("man");
    if (man.empty()) {
        ADD_FAILURE() << "man is not installed (make test-deps installs man-db and groff-base)";
    } else {
        for (const char* page : {"planox.1", "zr7.1"}) {
            RunResult shown = run_program(man, {"--warnings", "-l", (root / "share/man/man1" / page).string()},
                                          {.env = {{"PATH", env["PATH"]}, {"MANWIDTH", "80"}, {"LANG", "C.UTF-8"}}});
            EXPECT_EQ(shown.status, 0) << page;
            EXPECT_EQ(shown.err, "") << page;  // groff's warnings, if the roff is wrong
            for (const char* section : {"NAME", "SYNOPSIS", "EXIT STATUS", "EXAMPLES"})
                EXPECT_NE(shown.out.find(section), std::string::npos) << page << " lacks " << section;
        }
    }

    RunResult removed = run_program(on_path("make"), {"-s", "-C", PLANOX_SOURCE_DIR, "uninstall",
                                                      "DESTDIR=" + dest.path().string(), "PREFIX=" + prefix},
                                    {.env = env});
    ASSERT_EQ(removed.status, 0) << removed.out << removed.err;
    for (const char* file : INSTALLED) EXPECT_FALSE(fs::exists(root / file)) << file;
}

}  // namespace
}  // namespace planox::test
