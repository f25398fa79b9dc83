// Faults from outside while a job runs: writes that stop part-way, a container that goes away
// or turns into a directory between its check and the write, a new container being made by two
// processes, input files that cannot be read as files, and response files full of odd bytes.
// What must hold afterwards: the right message and status, and a container exactly as it was
// before the failed entry (or, when it was new and its header failed, no container at all).
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "common/console.h"
#include "common/messages.h"
#include "common/result.h"
#include "container/entry_walk.h"
#include "tests/support/expected_texts.h"
#include "tests/support/run_program.h"
#include "tests/support/traced_run.h"

// Designated initializers below leave the fields they do not name at their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace planox {
namespace {

using test::crlf;
using test::count_of;

namespace fs = std::filesystem;
using test::names_in;
using std::chrono::milliseconds;

const std::string kSamples = std::string(PLANOX_SOURCE_DIR) + "/samples/";

std::string header_with(const std::string& author) { return test::zr7_header(author); }

std::string field16(const std::string& name) { return (name + std::string(16, '\0')).substr(0, 16); }

// A palette entry as the layout defines it: type 0, the name field, the 48 palette bytes.
std::string palette_entry(const std::string& name, const std::string& rgb) {
    return std::string(1, '\0') + field16(name) + rgb;
}

// 48 bytes that tell one palette from another.
std::string rgb_bytes(char seed) {
    std::string rgb(PALETTE_BYTES, '\0');
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<char>(seed + i % 16);
    return rgb;
}

const std::string kCannotOpenOut = test::sjis("● \"out.zr7\" をオープン出来ません ●\n");
const std::string kWriteErrorOut = test::sjis("● \"out.zr7\" の書き込み中にエラーが発生しました ●\n");
const std::string kHeaderNotWrittenOut = test::sjis("● \"out.zr7\" を正常に書き込み出来ませんでした ●\n");

// ---- a planox that runs while the test acts on the file system ----

struct Background {
    pid_t pid = -1;
    int input = -1;  // its standard input; closing it ends the input
    fs::path out, err;
};

Background start_planox(const fs::path& dir, const std::vector<std::string>& args,
                        const std::map<std::string, std::string>& env, const std::string& tag) {
    Background run;
    run.out = dir / (tag + ".out");
    run.err = dir / (tag + ".err");
    int in[2];
    EXPECT_EQ(::pipe(in), 0);
    std::vector<std::string> env_strings;
    for (const auto& [key, value] : env) env_strings.push_back(key + "=" + value);
    std::vector<char*> argv{const_cast<char*>(PLANOX_BINARY)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env_strings) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string out = run.out.string(), err = run.err.string(), cwd = dir.string();
    run.pid = ::fork();
    if (run.pid == 0) {
        int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out_fd < 0 || err_fd < 0 || ::chdir(cwd.c_str()) != 0) _exit(126);
        ::dup2(in[0], 0);
        ::dup2(out_fd, 1);
        ::dup2(err_fd, 2);
        ::close(in[0]);
        ::close(in[1]);
        ::execve(PLANOX_BINARY, argv.data(), envp.data());
        _exit(127);
    }
    ::close(in[0]);
    run.input = in[1];
    return run;
}

// Exit status, or 128 + signal.
int finish(Background& run) {
    if (run.input >= 0) ::close(run.input);
    run.input = -1;
    int status = 0;
    if (::waitpid(run.pid, &status, 0) != run.pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Waits up to ten seconds until `path` holds `text`.
bool wait_for_text(const fs::path& path, const std::string& text) {
    for (int waited = 0; waited < 10000; ++waited) {
        if (fs::exists(path) && test::read_file(path) == text) return true;
        std::this_thread::sleep_for(milliseconds(1));
    }
    return false;
}

void write_all(int fd, const std::string& bytes) {
    std::signal(SIGPIPE, SIG_IGN);  // a reader that has given up must not end the test
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (put <= 0) return;
        done += static_cast<size_t>(put);
    }
}

// ---- writes that stop part-way ----

TEST(WriteFailure, ContainerIsLeftAsItWasBeforeTheFailedEntry) {
    const std::string pal = rgb_bytes(1);
    const std::string two_entries = header_with("old") + palette_entry("a.rgb", rgb_bytes(5)) +
                                    palette_entry("b.rgb", rgb_bytes(9));
    const std::string created = test::sjis("\"out.zr7\" を作者名[tester]で新規に作成しました\n\n");
    struct Case {
        const char* what;
        std::optional<std::string> before;  // the container before the run, if there is one
        std::vector<std::string> args;
        uint64_t limit;  // file size limit of the run
        std::string out_starts;
        std::string err;
        std::optional<std::string> after;
    };
    const Case cases[] = {
        {"new container, header cut short", std::nullopt, {"-R", "out", "pal.rgb"}, 10, "", kHeaderNotWrittenOut,
         std::nullopt},
        {"new container, palette entry cut short", std::nullopt, {"-R", "out", "pal.rgb"}, HEADER_BYTES + 30, created,
         kWriteErrorOut, header_with("tester")},
        {"new container, image entry cut in its fixed fields", std::nullopt, {"out", "sprite"}, HEADER_BYTES + 20,
         created, kWriteErrorOut, header_with("tester")},
        {"new container, image entry cut in its data", std::nullopt, {"out", "sprite"},
         HEADER_BYTES + IMAGE_ENTRY_FIXED_BYTES + 5, created, kWriteErrorOut, header_with("tester")},
        {"entries kept, palette entry cut after its type byte", two_entries, {"-R", "out", "pal.rgb"},
         two_entries.size() + 1, "Palette copy", kWriteErrorOut, two_entries},
        {"entries kept, difference entry cut", two_entries, {"out", "sprite", "flat"}, two_entries.size() + 60,
         "Mag convert", kWriteErrorOut, two_entries},
        // The second pass of an -F job is cut; the first pass's entry stays.
        {"second -F pass cut in its data", header_with("old"), {"-S0,0,9,99", "-F1,0,2", "out", "sprite"},
         HEADER_BYTES + 2 * IMAGE_ENTRY_FIXED_BYTES + 40, "Mag convert", kWriteErrorOut, std::nullopt},
        // The second job of the list fails part-way; the first job's entry stays, the third never runs.
        {"response file, second job cut", header_with("old"), {"out", "@jobs"}, HEADER_BYTES + 65 + 64,
         "Palette copy", kWriteErrorOut, header_with("old") + palette_entry("pal.rgb", pal)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        test::write_file(dir / "pal.rgb", pal);
        fs::copy_file(kSamples + "sprite.mag", dir / "sprite.mag");
        fs::copy_file(kSamples + "flat.mag", dir / "flat.mag");
        test::write_file(dir / "jobs", "-R pal.rgb\n-R pal.rgb\n-R pal.rgb\n");
        const std::set<std::string> inputs = names_in(dir.path());
        if (c.before) test::write_file(dir / "out.zr7", *c.before);

        // SIGXFSZ at its default, as a shell leaves it: planox itself must not die of the limit.
        auto r = test::run_planox(c.args, {.cwd = dir.path(), .file_size_limit = c.limit, .sigxfsz_default = true});
        EXPECT_EQ(r.status, RESULT_FILE);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out.substr(0, c.out_starts.size()), c.out_starts);
        const bool one_entry_first = c.args[1] == "@jobs" || c.args[1] == "-F1,0,2";
        EXPECT_EQ(count_of(r.out, "Data size"), one_entry_first ? 1u : 0u) << r.out;
        if (c.args[1] == "-F1,0,2") {
            // The container holds the first pass's entry, whole, and nothing of the second.
            const std::string file = test::read_file(dir / "out.zr7");
            std::vector<uint8_t> bytes(file.begin(), file.end());
            ContainerWalk walk = walk_container(bytes);
            EXPECT_EQ(walk.status, WalkStatus::ok);
            EXPECT_EQ(walk.entries.size(), 1u);
            EXPECT_LE(file.size(), c.limit);
        } else if (c.after) {
            EXPECT_EQ(test::read_file(dir / "out.zr7"), *c.after);
        } else {
            EXPECT_FALSE(fs::exists(dir / "out.zr7"));
        }
        // Nothing else is left behind: no scratch file of a header that was never linked.
        std::set<std::string> expected = inputs;
        if (c.before || c.after) expected.insert("out.zr7");
        EXPECT_EQ(names_in(dir.path()), expected);
    }
}

// Names where no entry can go: a link to a device (that would take every byte), a directory, a
// pipe (which would block an open for reading forever). Refused at once as "cannot open", and
// left as they are.
TEST(WriteFailure, NoRegularFileInPlaceOfTheContainer) {
    enum Kind { DEVICE, DIRECTORY, FIFO };
    for (Kind kind : {DEVICE, DIRECTORY, FIFO}) {
        SCOPED_TRACE(kind);
        test::TempDir dir;
        test::write_file(dir / "pal.rgb", rgb_bytes(1));
        if (kind == DEVICE) fs::create_symlink("/dev/full", dir / "out.zr7");
        if (kind == DIRECTORY) {
            fs::create_directory(dir / "out.zr7");
            test::write_file(dir / "out.zr7" / "inside", "kept");
        }
        if (kind == FIFO) {
            ASSERT_EQ(::mkfifo((dir / "out.zr7").c_str(), 0644), 0);
        }
        for (std::vector<std::string> job : {std::vector<std::string>{"-R", "out", "pal.rgb"},
                                             std::vector<std::string>{"out", "pic"}}) {
            job.insert(job.begin(), {"10", PLANOX_BINARY});
            const auto start = std::chrono::steady_clock::now();
            auto r = test::run_program("/usr/bin/timeout", job, {.cwd = dir.path(), .env = {{"KTBUSR", "tester"}}});
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
            EXPECT_EQ(r.status, RESULT_FILE);
            EXPECT_EQ(r.err, kCannotOpenOut);
            EXPECT_EQ(r.out, "");
        }
        if (kind == DIRECTORY) {
            EXPECT_EQ(names_in(dir / "out.zr7"), std::set<std::string>{"inside"});
        }
        if (kind == FIFO) {
            EXPECT_TRUE(fs::is_fifo(dir / "out.zr7"));
        }
    }
}

// ---- the container changes between its check and the write ----

// The job is stopped right after it takes the lock for an entry (the third flock call: the check
// takes and leaves a shared lock first; an -F job's second pass locks on the fifth). Meanwhile the
// container is taken away, or renamed and something else put under its name. The job must refuse
// to write instead of writing anywhere else, and the file it checked keeps what it had.
TEST(ContainerReplacedDuringAJob, NothingIsWrittenAnywhereElse) {
    const std::string victim = "a user's own file, not a container";
    const std::string other_container = header_with("other") + palette_entry("o.rgb", rgb_bytes(4));
    enum Replacement { REMOVED, DIRECTORY, LINK_TO_A_FILE, LINK_TO_A_CONTAINER, NOT_ZR7 };
    struct Case {
        const char* what;
        std::vector<std::string> args;
        size_t stop_at;       // flock call
        size_t entries_kept;  // entries the job wrote before the change
        Replacement replacement;
    };
    const std::vector<std::string> palette_job = {"-R", "out", "pal.rgb"};
    const std::vector<std::string> passes = {"-S0,0,9,99", "-F1,0,2", "out", "sprite"};
    const Case cases[] = {
        {"palette job, container removed", palette_job, 3, 0, REMOVED},
        {"palette job, replaced by a directory", palette_job, 3, 0, DIRECTORY},
        {"palette job, replaced by a link to a user's file", palette_job, 3, 0, LINK_TO_A_FILE},
        {"between -F passes, a link to a user's file", passes, 5, 1, LINK_TO_A_FILE},
        {"between -F passes, a link to another container", passes, 5, 1, LINK_TO_A_CONTAINER},
        {"between -F passes, a file that is no container", passes, 5, 1, NOT_ZR7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        test::write_file(dir / "out.zr7", header_with("old"));
        test::write_file(dir / "pal.rgb", rgb_bytes(3));
        fs::copy_file(kSamples + "sprite.mag", dir / "sprite.mag");
        test::write_file(dir / "victim", victim);
        test::write_file(dir / "other.zr7", other_container);

        test::StoppedPlanox run("flock", c.stop_at, c.args, {.cwd = dir.path()});
        ASSERT_TRUE(run.wait_until_stopped());
        fs::rename(dir / "out.zr7", dir / "moved.zr7");
        switch (c.replacement) {
            case REMOVED: break;
            case DIRECTORY: fs::create_directory(dir / "out.zr7"); break;
            case LINK_TO_A_FILE: fs::create_symlink("victim", dir / "out.zr7"); break;
            case LINK_TO_A_CONTAINER: fs::create_symlink("other.zr7", dir / "out.zr7"); break;
            case NOT_ZR7: test::write_file(dir / "out.zr7", victim); break;
        }
        test::RunResult r = run.resume();
        EXPECT_EQ(r.status, RESULT_FILE);
        EXPECT_EQ(r.err, kCannotOpenOut);
        EXPECT_EQ(count_of(r.out, "Data size"), c.entries_kept) << r.out;

        EXPECT_EQ(test::read_file(dir / "victim"), victim);
        EXPECT_EQ(test::read_file(dir / "other.zr7"), other_container);
        if (c.replacement == NOT_ZR7) {
            EXPECT_EQ(test::read_file(dir / "out.zr7"), victim);
        }
        if (c.replacement == DIRECTORY) {
            EXPECT_TRUE(fs::is_empty(dir / "out.zr7"));
        }
        if (c.replacement == REMOVED) {
            EXPECT_FALSE(fs::exists(dir / "out.zr7"));
        }
        const std::string moved = test::read_file(dir / "moved.zr7");
        std::vector<uint8_t> bytes(moved.begin(), moved.end());
        ContainerWalk walk = walk_container(bytes);
        EXPECT_EQ(walk.status, WalkStatus::ok);
        EXPECT_EQ(walk.entries.size(), c.entries_kept);
    }
}

// ---- a new container made by two processes at once ----

// The first run waits at the author prompt; meanwhile a second run creates the same container and
// appends to it. No half-made container is ever visible under the name, and the first run, once
// answered, finds the container made and appends to it like any existing one: silently, after
// the second run's entry, with the second run's header.
TEST(NewContainer, AppearsWholeAndIsMadeByOneProcessOnly) {
    test::TempDir dir;
    test::write_file(dir / "a.rgb", rgb_bytes(1));
    test::write_file(dir / "b.rgb", rgb_bytes(7));
    Background first = start_planox(dir.path(), {"-R", "out", "a.rgb"}, {}, "first");
    ASSERT_TRUE(wait_for_text(first.err, test::sjis("\"out.zr7\"は新規ファイルです\n作者名を入力して下さい：")));
    EXPECT_FALSE(fs::exists(dir / "out.zr7"));

    auto second = test::run_planox({"-R", "out", "b.rgb"}, {.cwd = dir.path(), .env = {{"KTBUSR", "second"}}});
    EXPECT_EQ(second.status, RESULT_OK);
    EXPECT_EQ(second.out, test::sjis("\"out.zr7\" を作者名[second]で新規に作成しました\n\n") +
                              crlf(format_text(msg::PALETTE_COPY, "out.zr7", "b.rgb")) + crlf(msg::PALETTE_DATA_SIZE));

    write_all(first.input, "first\n");
    EXPECT_EQ(finish(first), RESULT_OK);
    EXPECT_EQ(test::read_file(first.out),
              crlf(format_text(msg::PALETTE_COPY, "out.zr7", "a.rgb")) + crlf(msg::PALETTE_DATA_SIZE));
    EXPECT_EQ(test::read_file(dir / "out.zr7"), header_with("second") + palette_entry("b.rgb", rgb_bytes(7)) +
                                                     palette_entry("a.rgb", rgb_bytes(1)));
    EXPECT_EQ(names_in(dir.path()),
              (std::set<std::string>{"a.rgb", "b.rgb", "out.zr7", "first.out", "first.err"}));
}

// ---- input files that cannot be read as MAG files ----

TEST(MagInputFault, JobEndsWithoutAnEntry) {
    enum Kind { DIRECTORY, EMPTY, FIFO };
    for (Kind kind : {DIRECTORY, EMPTY, FIFO}) {
        SCOPED_TRACE(kind);
        test::TempDir dir;
        const std::string before = header_with("old") + palette_entry("a.rgb", rgb_bytes(5));
        test::write_file(dir / "out.zr7", before);
        if (kind == DIRECTORY) fs::create_directory(dir / "pic.mag");
        if (kind == EMPTY) test::write_file(dir / "pic.mag", "");
        // A pipe nobody writes to: an open for reading would wait for a writer forever.
        if (kind == FIFO) {
            ASSERT_EQ(::mkfifo((dir / "pic.mag").c_str(), 0644), 0);
        }

        const auto start = std::chrono::steady_clock::now();
        Background run = start_planox(dir.path(), {"out", "pic"}, {{"KTBUSR", "tester"}}, "run");
        const int status = finish(run);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
        const std::string err = test::read_file(run.err);
        EXPECT_EQ(count_of(err, "\x81\x9C"), 2u) << err;  // one message: its opening and closing mark
        if (kind == EMPTY) {
            EXPECT_EQ(status, RESULT_BAD_MAG);
            EXPECT_EQ(err, crlf(format_text(msg::NOT_A_16_COLOUR_MAG, "pic.mag")));
        } else {  // only a regular file can be read as one block: anything else cannot be opened
            EXPECT_EQ(status, RESULT_FILE);
            EXPECT_EQ(err, crlf(format_text(msg::CANNOT_OPEN_SOURCE, "pic.mag")));
        }
        EXPECT_EQ(test::read_file(run.out), "Mag convert  // out.zr7 += pic.mag\r\n");
        EXPECT_EQ(test::read_file(dir / "out.zr7"), before);
    }
}

// ---- response files with NUL bytes and very long lines ----

TEST(ResponseFileFault, NulBytesAndVeryLongLines) {
    struct Case {
        const char* what;
        std::string file;
        int status;
        std::string err_utf8;
    };
    const Case cases[] = {
        // A NUL ends what its own piece says, not the pieces of the same line after it.
        {"NUL in the first piece of a long line", std::string(500, ' ') + '\0' + std::string(1000, ' ') + "-H\n", 1,
         test::syntax_error_in(2)},
        // 200,000 blanks are 195 pieces of 1,023 bytes before the one that holds -H.
        {"a line of 200,000 bytes", std::string(200000, ' ') + "-H\n", 1, test::syntax_error_in(196)},
        {"nothing but NULs, tabs and line ends", std::string(3000, '\0') + std::string("\n\t\0\n", 4) + std::string(5000, '\0'), 0, ""},
        {"a NUL right after a job stops nothing before it", std::string("-H\0-R a\n", 8), 1, test::syntax_error_in(1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        test::write_file(dir / "list", c.file);
        auto r = test::run_planox({"out", "@list"}, {.cwd = dir.path()});
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, test::sjis(c.err_utf8));
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(fs::exists(dir / "out.zr7"));
    }
}

}  // namespace
}  // namespace planox
