// Runs that die or are told to stop in the middle of their work. What must hold: a run killed at
// any write costs no entry that a later run writes (the later run cuts off the partial entry that
// the dead run's record accounts for, and says so), a run told to stop finishes or cuts back the entry in progress before it ends, and a
// run killed while creating a container leaves no file behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <sstream>
#include <set>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "common/console.h"
#include "common/messages.h"
#include "container/entry_walk.h"
#include "tests/support/run_program.h"
#include "tests/support/traced_run.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace planox {
namespace {

using test::crlf;
using test::count_of;

namespace fs = std::filesystem;
using test::names_in;

const std::string kSamples = std::string(PLANOX_SOURCE_DIR) + "/samples/";
constexpr int KILLED = 128 + 9;
constexpr size_t PROMPT_WRITES = 3;  // standard error is unbuffered: the text, its CR LF, the text after it

ContainerWalk walk_of(const std::string& file, std::vector<uint8_t>& bytes) {
    bytes.assign(file.begin(), file.end());
    return walk_container(bytes);
}

// A batch's threads: its jobs one after another, and several jobs run ahead of their turns.
const char* const kBatchThreads[] = {"1", "4"};

// A directory with the samples and a container holding one palette entry; batches run on
// `threads` threads (PLANOX_THREADS), or as many as the machine gives.
struct Workspace {
    test::TempDir dir;
    test::RunOptions options;
    explicit Workspace(const char* threads = nullptr) {
        for (const char* name : {"title.mag", "title2.mag", "sprite.mag", "flat.mag", "pal.rgb"})
            fs::copy_file(kSamples + name, dir / name);
        options.cwd = dir.path();
        options.env = {{"KTBUSR", "tester"}};
        if (threads != nullptr) options.env["PLANOX_THREADS"] = threads;
        EXPECT_EQ(test::run_planox({"-R", "out", "pal.rgb"}, options).status, 0);
    }
    std::string container() const { return test::read_file(dir / "out.zr7"); }
};

const std::vector<std::string> kLaterPalette = {"-R", "out", "pal.rgb"};
const std::vector<std::string> kLaterImage = {"out", "flat"};

// The bytes the two later jobs append to any container.
std::string later_entries() {
    Workspace w;
    const size_t before = w.container().size();
    EXPECT_EQ(test::run_planox(kLaterPalette, w.options).status, 0);
    EXPECT_EQ(test::run_planox(kLaterImage, w.options).status, 0);
    return w.container().substr(before);
}

TEST(KilledRun, AtEveryWriteOfAJobNoLaterEntryIsLost) {
    const std::string later = later_entries();
    struct Job {
        const char* what;
        std::vector<std::string> args;
    };
    const Job jobs[] = {
        {"image (its data in two pieces)", {"out", "title"}},
        {"difference", {"-H", "out", "title2", "title"}},
        {"moving area, three passes", {"-S25,120,32,167", "-F2,12,3", "out", "sprite"}},
        {"palette mix in two steps", {"-M0,100,2", "-R", "out", "title&pal.rgb"}},
    };
    // Every write, and every write of an append's record (before each entry).
    for (const Job& job : jobs)
        for (const char* call : {"write", "fsetxattr"}) {
            size_t calls = 0;
            {
                Workspace w;
                calls = test::count_planox_calls(call, job.args, w.options);
            }
            ASSERT_GE(calls, 1u) << job.what;
            for (size_t n = 1; n <= calls; ++n) {
                SCOPED_TRACE(std::string(job.what) + ", killed at " + call + " " + std::to_string(n));
                Workspace w;
                EXPECT_EQ(test::run_planox_signalled(call, n, "SIGKILL", job.args, w.options).status, KILLED);
                const std::string killed = w.container();
                std::vector<uint8_t> bytes;
                ContainerWalk walk = walk_of(killed, bytes);
                ASSERT_TRUE(walk.status == WalkStatus::ok || walk.status == WalkStatus::truncated);
                const size_t whole_end = walk.status == WalkStatus::ok ? killed.size() : walk.fault_offset;

                test::RunResult first = test::run_planox(kLaterPalette, w.options);
                test::RunResult second = test::run_planox(kLaterImage, w.options);
                EXPECT_EQ(first.status, 0);
                EXPECT_EQ(second.status, 0);
                const std::string repaired =
                    walk.status == WalkStatus::ok
                        ? ""
                        : format_text(msg::PARTIAL_TAIL_REMOVED, "out.zr7",
                                      static_cast<unsigned>(killed.size() - whole_end), static_cast<unsigned>(whole_end));
                EXPECT_EQ(first.err, crlf(repaired)) << first.err;
                EXPECT_EQ(second.err, "");
                // The whole entries of the killed job stay; the later ones follow them, whole.
                EXPECT_EQ(w.container(), killed.substr(0, whole_end) + later);
                EXPECT_EQ(test::run_program(ZR7_BINARY, {"check", (w.dir / "out.zr7").string()}).status, 0);
            }
        }
}

// SIGINT, SIGTERM and SIGHUP wait while an entry is written: the entry in progress is finished,
// its "Data size" line printed, and the run ends right after it with 128 + the signal.
TEST(StoppedRun, FinishesTheEntryInProgressAndEnds) {
    for (const char* threads : kBatchThreads) {
        SCOPED_TRACE(std::string("PLANOX_THREADS=") + threads);
        const std::vector<std::string> batch = {"out", "@jobs"};
        const std::string jobs = "title\n-R pal.rgb\n-S25,120,32,167 -F2,12,2 sprite\nflat\n";
        std::string full;
        std::vector<size_t> written_by;  // container bytes after each write of an undisturbed run
        {
            Workspace w(threads);
            test::write_file(w.dir / "jobs", jobs);
            size_t bytes = w.container().size();
            for (const std::string& call : test::planox_calls("write", batch, w.options)) {
                const bool console = call.rfind("write(1,", 0) == 0 || call.rfind("write(2,", 0) == 0;
                if (!console) bytes += std::stoul(call.substr(call.rfind('=') + 1));
                written_by.push_back(bytes);
            }
            full = w.container();
        }
        std::vector<uint8_t> full_bytes;
        ContainerWalk full_walk = walk_of(full, full_bytes);
        ASSERT_EQ(full_walk.status, WalkStatus::ok);
        ASSERT_EQ(full_walk.entries.size(), 6u);  // the first palette, then five of the batch
        ASSERT_EQ(written_by.back(), full.size());

        struct Case {
            size_t write;
            const char* signal;
            int status;
        };
        std::vector<Case> cases;
        for (size_t n = 1; n <= written_by.size(); ++n) cases.push_back({n, "SIGINT", 130});
        cases.push_back({2, "SIGTERM", 143});
        cases.push_back({3, "SIGHUP", 129});
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.signal) + " at write " + std::to_string(c.write));
            Workspace w(threads);
            test::write_file(w.dir / "jobs", jobs);
            test::RunResult r = test::run_planox_signalled("write", c.write, c.signal, batch, w.options);
            EXPECT_EQ(r.status, c.status);
            const std::string file = w.container();
            std::vector<uint8_t> bytes;
            ContainerWalk walk = walk_of(file, bytes);
            EXPECT_EQ(walk.status, WalkStatus::ok);
            // Exactly the entries up to and including the one the signal came in: all reported.
            size_t expected_end = full.size();
            for (const ContainerEntry& e : full_walk.entries)
                if (e.offset + e.length >= written_by[c.write - 1]) {
                    expected_end = e.offset + e.length;
                    break;
                }
            EXPECT_EQ(file, full.substr(0, expected_end));
            EXPECT_EQ(count_of(r.out, "Data size"), walk.entries.size() - 1) << r.out;
            EXPECT_EQ(r.err, "");
        }
    }
}

// A stop signal at any moment of a long batch: between jobs, while a MAG file loads, while an
// entry is made or written, at the end. However it falls, every entry in the container was
// reported with its "Data size" line, none was reported that is not there, and the run ends as
// the signal says (or the batch was done first).
TEST(StoppedRun, AtRandomMomentsOfABatchEveryEntryIsReportedAndNoneMore) {
    constexpr int JOBS = 3000;
    constexpr int ROUNDS = 20;
    const char* const kinds[] = {"-R pal.rgb\n", "-S0,0,1,1 flat\n", "-S10,10,12,12 title\n"};
    for (const char* threads : kBatchThreads) {
        SCOPED_TRACE(std::string("PLANOX_THREADS=") + threads);
        Workspace w(threads);
        std::string jobs;
        for (int i = 0; i < JOBS; ++i) jobs += kinds[i % 3];
        test::write_file(w.dir / "jobs", jobs);
        const std::string before = w.container();
        const std::vector<std::string> batch = {"out", "@jobs"};

        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(test::run_planox(batch, w.options).status, 0);
        const auto whole_run = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
        const std::string full = w.container();

        std::mt19937 rng(19);
        // A little past the whole run, so that some batches finish before their signal.
        std::uniform_int_distribution<long> moment(0, whole_run.count() * 11 / 10);
        for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
            for (int round = 0; round < ROUNDS; ++round) {
                test::write_file(w.dir / "out.zr7", before);
                test::RunOptions options = w.options;
                options.late_signal = test::RunOptions::LateSignal{signal, std::chrono::microseconds(moment(rng))};
                SCOPED_TRACE(std::string(strsignal(signal)) + " after " + std::to_string(options.late_signal->after.count()) +
                             " us");
                test::RunResult r = test::run_planox(batch, options);
                const std::string file = w.container();
                std::vector<uint8_t> bytes;
                ContainerWalk walk = walk_of(file, bytes);
                ASSERT_EQ(walk.status, WalkStatus::ok);
                EXPECT_EQ(count_of(r.out, "Data size"), walk.entries.size() - 1);
                EXPECT_EQ(file, full.substr(0, file.size()));
                if (r.status == 0) {
                    EXPECT_EQ(file, full);
                } else {
                    EXPECT_EQ(r.status, 128 + signal);
                }
                EXPECT_EQ(r.err, "");
            }
        }
    }
}

// A run that waits for input ends as soon as it is told to stop, the same way: at the author
// prompt, for the first bytes of a named pipe of jobs, for the next line of a pipe of jobs. A
// signal the run was started with ignored (nohup) stops nothing.
TEST(StoppedRun, WhileWaitingForInputEndsAtOnce) {
    using namespace std::chrono_literals;
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string input;
        int signal;
        int status;
        std::string out, err;
        size_t entries;  // in out.zr7 afterwards, which held one
    };
    const std::string prompt = test::sjis("\"new.zr7\"は新規ファイルです\n作者名を入力して下さい：");
    const std::string copied = test::sjis("Palette copy // out.zr7 += pal.rgb\nData size : 48\n\n");
    const Case cases[] = {
        {"at the author prompt", {"-R", "new", "pal.rgb"}, "", SIGINT, 130, "", prompt, 1},
        {"at the author prompt", {"-R", "new", "pal.rgb"}, "", SIGHUP, 129, "", prompt, 1},
        {"for a named pipe's first bytes", {"out", "@fifo"}, "", SIGTERM, 143, "", "", 1},
        {"for the next line of a pipe", {"out", "@/dev/stdin"}, "-R pal.rgb\n", SIGTERM, 143, copied, "", 2},
        {"for the next line of a pipe", {"out", "@/dev/stdin"}, "-R pal.rgb\n", SIGINT, 130, copied, "", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ", " + strsignal(c.signal));
        Workspace w;
        ASSERT_EQ(::mkfifo((w.dir / "fifo").c_str(), 0644), 0);
        test::RunOptions options = w.options;
        options.env = {{"HOME", "/"}};  // no author variable: the prompt
        if (c.args[1] == "@fifo" || c.args[1] == "@/dev/stdin") options.env = {{"KTBUSR", "tester"}};
        options.input = c.input;
        options.input_stays_open = true;
        // Late enough that the run is waiting by then, even in a slow sanitizer build.
        options.late_signal = test::RunOptions::LateSignal{c.signal, 1s};
        options.time_limit = 10s;
        test::RunResult r = test::run_planox(c.args, options);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        std::vector<uint8_t> bytes;
        EXPECT_EQ(walk_of(w.container(), bytes).entries.size(), c.entries);
        EXPECT_FALSE(fs::exists(w.dir / "new.zr7"));
    }

    Workspace w;
    std::string jobs;
    for (int i = 0; i < 3000; ++i) jobs += "-R pal.rgb\n";
    test::write_file(w.dir / "jobs", jobs);
    test::RunOptions options = w.options;
    options.late_signal = test::RunOptions::LateSignal{SIGHUP, 50ms};
    // Ignored before planox starts, as nohup leaves it; nohup itself could be hit by the signal
    // before it got as far as ignoring it on a busy machine.
    options.ignored_signal = SIGHUP;
    test::RunResult r = test::run_planox({"out", "@jobs"}, options);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(count_of(r.out, "Data size"), 3000u);
}

// A stop signal flushes the container to the disk before the run ends: strace sees the sync of
// the container after its last write, and the run end by the signal after that. The signal comes
// while a pipe of jobs waits for its next line, once the first job's entry is in the file.
TEST(StoppedRun, FlushesTheContainerToTheDiskBeforeItEnds) {
    struct Case {
        int signal;
        int status;
        const char* end;  // strace's last line
    };
    const Case cases[] = {
        {SIGINT, 130, "+++ killed by SIGINT +++"},
        {SIGTERM, 143, "+++ killed by SIGTERM +++"},
        {SIGHUP, 129, "+++ killed by SIGHUP +++"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(strsignal(c.signal));
        Workspace w;
        const fs::path container = fs::canonical(w.dir / "out.zr7");
        const uintmax_t before = fs::file_size(container);
        test::PipedPlanox run("write,fdatasync,fsync", {"out", "@/dev/stdin"}, w.options);
        run.write_input("-R pal.rgb\n");
        // The console is written out only at the end: the entry in the file is what shows that
        // the job is done and the run waits for the next line.
        for (int waited = 0; fs::file_size(container) < before + PALETTE_ENTRY_BYTES && waited < 10000; ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(fs::file_size(container), before + PALETTE_ENTRY_BYTES);
        test::RunResult r = run.end_by(c.signal);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(count_of(r.out, "Data size"), 1u) << r.out;

        // Every call on the container, in order, and how the run ended.
        // Built by appending: GCC 12 warns (-Wrestrict, wrongly) on "<" + a temporary string.
        std::string on_container = "<";
        on_container += container.string();
        on_container += '>';
        std::vector<std::string> calls;
        std::string last;
        std::istringstream lines(run.log());
        for (std::string line; std::getline(lines, line);) {
            if (line.find(on_container) != std::string::npos) calls.push_back(line.substr(0, line.find('(')));
            last = line;
        }
        const auto last_write = std::find(calls.rbegin(), calls.rend(), "write");
        ASSERT_TRUE(last_write != calls.rend()) << run.log();
        const auto sync = std::find_if(calls.rbegin(), last_write, [](const std::string& call) {
            return call == "fdatasync" || call == "fsync";
        });
        EXPECT_TRUE(sync != last_write) << "no sync of the container after its last write:\n" << run.log();
        EXPECT_EQ(last, c.end) << run.log();
    }
}

TEST(KilledCreation, LeavesNoFileBehind) {
    struct Case {
        const char* what;
        const char* syscall;
        bool prompted;
    };
    const Case cases[] = {
        {"at the author prompt", "write", true},
        {"writing the header", "write", false},
        {"flushing the header to the disk", "fdatasync", false},
        {"giving it its name", "linkat", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        fs::copy_file(kSamples + "pal.rgb", dir / "pal.rgb");
        test::RunOptions options;
        options.cwd = dir.path();
        options.env = c.prompted ? std::map<std::string, std::string>{{"HOME", "/"}}
                                 : std::map<std::string, std::string>{{"KTBUSR", "tester"}};
        const std::vector<std::string> job = {"-R", "out", "pal.rgb"};
        if (c.prompted) {  // stopped once the prompt is out, then killed while it waits for the answer
            test::StoppedPlanox run(c.syscall, PROMPT_WRITES, job, options);
            ASSERT_TRUE(run.wait_until_stopped());
            test::RunResult r = run.resume(SIGKILL);
            EXPECT_EQ(r.status, KILLED);
            EXPECT_EQ(r.err, test::sjis("\"out.zr7\"は新規ファイルです\n作者名を入力して下さい："));
        } else {
            EXPECT_EQ(test::run_planox_signalled(c.syscall, 1, "SIGKILL", job, options).status, KILLED);
        }
        EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"pal.rgb"});
        // The name is free for the next run.
        EXPECT_EQ(test::run_planox({"-R", "out", "pal.rgb"}, {.cwd = dir.path()}).status, 0);
    }
}

// Where the directory cannot hold an unnamed file, the header is built under a random hidden
// name, which is gone once the container has its name.
TEST(NewContainer, WithoutUnnamedFilesUsesAScratchNameAndRemovesIt) {
    test::TempDir dir;
    fs::copy_file(kSamples + "pal.rgb", dir / "pal.rgb");
    test::RunResult r = test::run_planox_failing("openat", dir.path().string(), "EOPNOTSUPP", {"-R", "out", "pal.rgb"},
                                                 {.cwd = dir.path()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1),
              test::sjis("\"out.zr7\" を作者名[tester]で新規に作成しました\n").substr(0, r.out.find('\n') + 1));
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"pal.rgb", "out.zr7"}));
    const std::string file = test::read_file(dir / "out.zr7");
    EXPECT_EQ(file.substr(0, 14), std::string("ZR7\0\0\0\0\0tester", 14));
    EXPECT_EQ(file.size(), HEADER_BYTES + PALETTE_ENTRY_BYTES);
}

}  // namespace
}  // namespace planox
