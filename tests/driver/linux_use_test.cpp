// PLANOX as a Linux user meets it: absolute paths, upper-case names copied from old disks, UTF-8
// names, help and version, and a UTF-8 terminal. Pipes and files keep their Shift-JIS bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/messages.h"
#include "container/entry_walk.h"
#include "tests/support/expected_texts.h"
#include "tests/support/run_program.h"
#include "tests/support/terminal_run.h"

// Designated initializers below leave the fields they do not name at their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace planox {
namespace {

namespace fs = std::filesystem;

struct Entry {
    int type;
    std::string name, reference;
    std::array<uint16_t, 4> box;
};

std::string field(std::span<const uint8_t> bytes) {
    std::string text(bytes.begin(), bytes.end());
    return text.substr(0, text.find('\0'));
}

std::vector<Entry> entries_of(const fs::path& container) {
    std::string bytes = test::read_file(container);
    std::vector<uint8_t> file(bytes.begin(), bytes.end());
    ContainerWalk walk = walk_container(file);
    EXPECT_EQ(walk.status, WalkStatus::ok) << container;
    std::vector<Entry> out;
    for (const ContainerEntry& e : walk.entries)
        out.push_back({e.type, field(e.name), field(e.reference), {e.x1, e.y1, e.x2, e.y2}});
    return out;
}

// A directory holding copies of the bundled samples, under the names given.
void copy_samples(const test::TempDir& dir, const std::vector<std::pair<std::string, std::string>>& copies) {
    const fs::path samples = fs::path(PLANOX_SOURCE_DIR) / "samples";
    for (const auto& [sample, name] : copies) fs::copy_file(samples / sample, dir / name);
}

// In a word, "D/" stands for the test directory's absolute path and "J/" for that directory as
// the response file names it.
std::string expand(const std::string& word, const std::string& d, const std::string& j) {
    std::string out;
    for (size_t at = 0; at < word.size(); ++at) {
        if (word.compare(at, 2, "D/") == 0 || word.compare(at, 2, "J/") == 0) {
            out += (word[at] == 'D' ? d : j) + "/";
            ++at;
        } else {
            out += word[at];
        }
    }
    return out;
}

TEST(AbsolutePaths, AreNamesOnTheCommandLineAndInResponseFiles) {
    struct Case {
        std::vector<std::string> args;
        std::string jobs;  // the response file D/jobs.rsp, when a case uses one
        std::vector<int> types;
        std::string log;  // a progress line the run prints
        std::array<uint16_t, 4> box = {0, 0, 79, 399};
        // The first entry's name field and reference: an absolute name's last part.
        std::string name = "title.mag", reference = "";
    } cases[] = {
        {{"D/out", "D/title"}, "", {ENTRY_IMAGE}, "Mag convert  // D/out.zr7 += D/title.mag"},
        {{"/H", "D/out", "D/title"}, "", {ENTRY_IMAGE_FAST}, "Mag convert  // D/out.zr7 += D/title.mag"},
        {{"/S0,0,39,199", "D/out", "D/title"}, "", {ENTRY_IMAGE}, "Save area : ( 0,  0)-(39,199)", {0, 0, 39, 199}},
        {{"D/out", "D/low&D/high"}, "", {ENTRY_IMAGE}, "Mag convert  // D/out.zr7 += D/low.mag+D/high.mag",
         {0, 0, 79, 399}, "low.mag"},
        {{"D/out", "D/title2", "D/title"}, "", {ENTRY_DIFFERENCE}, "D/title2.mag - D/title.mag", {0, 0, 79, 399},
         "title2.mag", "title.mag"},
        {{"D/out", "D/title2", "D/low", "D/title"}, "", {ENTRY_DIFFERENCE}, "D/title2.mag - D/low.mag - D/title.mag",
         {0, 0, 79, 399}, "title2.mag", "low,title"},
        {{"-R", "D/out", "D/pal.rgb"}, "", {ENTRY_PALETTE}, "Palette copy // D/out.zr7 += D/pal.rgb", {}, "pal.rgb"},
        {{"D/out", "@D/jobs.rsp"},
         "J/title\n/H J/title\n/s0,0,39,199 J/title2 J/title\n-R J/pal.rgb\nJ/low&J/high\n",
         {ENTRY_IMAGE, ENTRY_IMAGE_FAST, ENTRY_DIFFERENCE, ENTRY_PALETTE, ENTRY_IMAGE},
         "Mag convert  // D/out.zr7 += J/low.mag+J/high.mag"},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        copy_samples(dir, {{"title.mag", "title.mag"}, {"title2.mag", "title2.mag"}, {"low.mag", "low.mag"},
                           {"high.mag", "high.mag"}, {"pal.rgb", "pal.rgb"}});
        const std::string d = dir.path().string();
        // A response file splits its lines at every blank and keeps quotes, so it cannot name a
        // directory whose path holds a blank (TMPDIR may): it then reaches the directory through
        // the run's working directory, by a path that is still absolute.
        const bool blank = d.find(' ') != std::string::npos;
        const std::string j = blank ? "/proc/self/cwd" : d;
        std::vector<std::string> args;
        for (const auto& a : c.args) args.push_back(expand(a, d, j));
        if (!c.jobs.empty()) test::write_file(dir / "jobs.rsp", expand(c.jobs, d, j));
        const std::string label = ::testing::PrintToString(c.args);

        test::RunResult r = test::run_planox(args, {.cwd = blank ? dir.path() : fs::path("/")});
        ASSERT_EQ(r.status, 0) << label << "\n" << r.err;
        EXPECT_NE(r.out.find(expand(c.log, d, j)), std::string::npos) << label << "\n" << r.out;
        std::vector<Entry> entries = entries_of(dir / "out.zr7");
        ASSERT_EQ(entries.size(), c.types.size()) << label;
        for (size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(entries[i].type, c.types[i]) << label << " entry " << i;
        EXPECT_EQ(entries.front().name, c.name) << label;
        EXPECT_EQ(entries.front().reference, c.reference) << label;
        if (entries.front().type != ENTRY_PALETTE) {
            EXPECT_EQ(entries.front().box, c.box) << label;
        }
    }
}

TEST(CaseVariants, UpperCaseFilesAreFoundAndTheFormedNameIsShownAndStored) {
    test::TempDir dir;
    copy_samples(dir, {{"title.mag", "TITLE.MAG"}, {"pal.rgb", "PAL.RGB"}, {"low.mag", "Low.mag"}, {"low.mag", "LOW.MAG"}});
    ASSERT_EQ(test::run_planox({"OUT.ZR7", "TITLE.MAG"}, {.cwd = dir.path()}).status, 0);
    test::write_file(dir / "JOBS.RSP", "title\n-R pal.rgb\n");

    // The container, the response file, a MAG file and a palette source, each by its lower-case name.
    test::RunResult r = test::run_planox({"out", "@jobs.rsp"}, {.cwd = dir.path()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(fs::exists(dir / "out.zr7"));  // appended to OUT.ZR7, no second container
    EXPECT_EQ(r.out, test::sjis("Mag convert  // out.zr7 += title.mag\nSave area : ( 0,  0)-(79,399)\n"
                                "Data size : 60808\n\nPalette copy // out.zr7 += pal.rgb\nData size : 48\n\n"));
    std::vector<Entry> entries = entries_of(dir / "OUT.ZR7");
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, "TITLE.MAG");
    EXPECT_EQ(entries[1].name, "title.mag");
    EXPECT_EQ(entries[2].name, "pal.rgb");

    // Two variants and no exact name: no guess, for a MAG file and for a container alike; no third
    // container is made beside them.
    r = test::run_planox({"out", "low"}, {.cwd = dir.path()});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, test::sjis(test::cannot_open_source("low.mag")));
    fs::copy_file(dir / "OUT.ZR7", dir / "Out.zr7");
    const std::string container = test::read_file(dir / "OUT.ZR7");
    r = test::run_planox({"out", "title"}, {.cwd = dir.path()});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, test::sjis("● \"out.zr7\" をオープン出来ません ●\n"));
    EXPECT_FALSE(fs::exists(dir / "out.zr7"));
    EXPECT_EQ(test::read_file(dir / "OUT.ZR7"), container);
    EXPECT_EQ(test::read_file(dir / "Out.zr7"), container);
}

TEST(Utf8Names, AreStoredAndShownInTheirShiftJisFormAndWrittenAsTheyAreAtAUtf8Console) {
    test::TempDir dir;
    copy_samples(dir, {{"title2.mag", "さくら.mag"}, {"title.mag", "もも.mag"}, {"pal.rgb", "さくら.rgb"},
                       {"flat.mag", "さくらさくらさくら.mag"}, {"sprite.mag", "\x83\x65\x83X\x83g.mag"},
                       {"flat.mag", "aさくらさくらさくら.mag"}, {"flat.mag", "smile\xF0\x9F\x98\x80.mag"},
                       {"pal.rgb", "\xE2\x98\x83.rgb"}});
    test::RunResult r = test::run_planox({"out", "さくら", "もも"}, {.cwd = dir.path()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(test::sjis("Mag convert  // out.zr7 += さくら.mag - もも.mag\n")), std::string::npos);
    ASSERT_EQ(test::run_planox({"-R", "out", "さくら.rgb"}, {.cwd = dir.path()}).status, 0);
    ASSERT_EQ(test::run_planox({"out", "さくらさくらさくら"}, {.cwd = dir.path()}).status, 0);
    // A name from an old disk is already Shift-JIS: stored byte for byte.
    ASSERT_EQ(test::run_planox({"out", "\x83\x65\x83X\x83g"}, {.cwd = dir.path()}).status, 0);

    // Cut after converting, never inside a double-byte character: the ninth character would need
    // bytes 16 and 17.
    r = test::run_planox({"out", "aさくらさくらさくら"}, {.cwd = dir.path()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // A name that has no Shift-JIS form is stored as its own bytes, with a warning; the job goes on.
    for (const std::vector<std::string>& job : {std::vector<std::string>{"out", "smile\xF0\x9F\x98\x80"},
                                                std::vector<std::string>{"-R", "out", "\xE2\x98\x83.rgb"}}) {
        const std::string shown = job.back() + (job.size() == 2 ? ".mag" : "");
        r = test::run_planox(job, {.cwd = dir.path()});
        EXPECT_EQ(r.status, 0) << shown;
        EXPECT_EQ(r.err, test::to_cp932("● \"") + shown +
                             test::sjis("\" にはシフトJISにない文字があります。名前はそのままのバイトで記録します ●\n"));
    }

    std::vector<Entry> entries = entries_of(dir / "out.zr7");
    ASSERT_EQ(entries.size(), 7u);
    EXPECT_EQ(entries[0].name, test::to_cp932("さくら.mag"));
    EXPECT_EQ(entries[0].reference, test::to_cp932("もも.mag"));
    EXPECT_EQ(entries[1].name, test::to_cp932("さくら.rgb"));
    EXPECT_EQ(entries[2].name, test::to_cp932("さくらさくらさくら.mag").substr(0, 16));
    EXPECT_EQ(entries[3].name, "\x83\x65\x83X\x83g.mag");
    EXPECT_EQ(entries[4].name, test::to_cp932("aさくらさくらさくら").substr(0, 15));
    EXPECT_EQ(entries[5].name, "smile\xF0\x9F\x98\x80.mag");
    EXPECT_EQ(entries[6].name, "\xE2\x98\x83.rgb");

    // A message in a pipe: Shift-JIS throughout; forced to UTF-8, the name as the file system has it.
    r = test::run_planox({"out", "すもも"}, {.cwd = dir.path()});
    EXPECT_EQ(r.err, test::sjis(test::cannot_open_source("すもも.mag")));
    r = test::run_planox({"out", "すもも"}, {.cwd = dir.path(), .env = {{"KTBUSR", "t"}, {"PLANOX_CONSOLE", "utf8"}}});
    EXPECT_EQ(r.err, test::cannot_open_source("すもも.mag"));
}

TEST(HelpAndVersion, GoToStandardOutputAndSucceedOnlyWhenAlone) {
    const std::string pointer = test::sjis(msg::MANUAL_POINTER);
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out, err;
    } cases[] = {
        {{"--help"}, 0, test::sjis(test::kBannerAndUsage) + pointer, ""},
        {{"--version"}, 0, test::sjis("PLANOX 1.0  MAG images to ZR7 containers, 640x400 16 colours\n"), ""},
        {{"--help", "out"}, 1, "", test::sjis(test::kBannerAndUsage)},
        {{"-h"}, 1, "", test::sjis(test::kBannerAndUsage)},
        {{}, 1, "", test::sjis(test::kBannerAndUsage)},  // no pointer in a pipe
    };
    for (const auto& c : cases) {
        test::RunResult r = test::run_planox(c.args);
        const std::string label = ::testing::PrintToString(c.args);
        EXPECT_EQ(r.status, c.status) << label;
        EXPECT_EQ(r.out, c.out) << label;
        EXPECT_EQ(r.err, c.err) << label;
    }
}

TEST(Terminal, Utf8LocaleShowsUtf8WithLineFeedsAndTheOverrideKeepsShiftJis) {
    test::TempDir dir;
    const std::map<std::string, std::string> utf8{{"LANG", "C.UTF-8"}, {"KTBUSR", "t"}};
    test::TerminalRun run = test::run_on_terminal(PLANOX_BINARY, {"out", "すもも"}, utf8, {}, dir.path());
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.output, "\"out.zr7\" を作者名[t]で新規に作成しました\n\nMag convert  // out.zr7 += すもも.mag\n" +
                              test::cannot_open_source("すもも.mag"));

    run = test::run_on_terminal(PLANOX_BINARY, {}, utf8);
    EXPECT_EQ(run.output, test::kBannerAndUsage + msg::MANUAL_POINTER);

    auto forced = utf8;
    forced["PLANOX_CONSOLE"] = "sjis";
    run = test::run_on_terminal(PLANOX_BINARY, {"out", "すもも"}, forced, {}, dir.path());
    EXPECT_EQ(run.output, test::sjis("Mag convert  // out.zr7 += すもも.mag\n" + test::cannot_open_source("すもも.mag")));

    // Without a UTF-8 locale a terminal gets the Shift-JIS bytes too.
    run = test::run_on_terminal(PLANOX_BINARY, {"out", "x"}, {{"KTBUSR", "t"}}, {}, dir.path());
    EXPECT_EQ(run.output, test::sjis("Mag convert  // out.zr7 += x.mag\n" + test::cannot_open_source("x.mag")));
}

TEST(Terminal, TypedAuthorIsStoredInShiftJisAndAskedAgainWhenItHasNoShiftJisForm) {
    test::TempDir dir;
    copy_samples(dir, {{"pal.rgb", "pal.rgb"}});
    test::TerminalRun run = test::run_on_terminal(PLANOX_BINARY, {"-R", "out", "pal.rgb"}, {{"LANG", "C.UTF-8"}},
                                                  {"smile \xF0\x9F\x98\x80", "山田"}, dir.path());
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string prompt = "\"out.zr7\"は新規ファイルです\n作者名を入力して下さい：";
    EXPECT_EQ(run.output, prompt + "● 作者名にシフトJISにない文字があります。入力し直して下さい ●\n" + prompt +
                              "\"out.zr7\" を作者名[山田]で新規に作成しました\n\nPalette copy // out.zr7 += pal.rgb\n"
                              "Data size : 48\n\n");
    std::string header = test::read_file(dir / "out.zr7").substr(AUTHOR_OFFSET, 32);
    EXPECT_EQ(header.substr(0, header.find('\0')), test::to_cp932("山田"));
}

}  // namespace
}  // namespace planox
