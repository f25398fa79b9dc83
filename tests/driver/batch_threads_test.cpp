// A batch on several threads gives what it gives on one: the same container bytes, the same
// standard output and error, the same exit status, whatever the jobs, wherever one fails.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/console.h"
#include "common/messages.h"
#include "common/result.h"
#include "container/container_layout.h"
#include "container/entry_walk.h"
#include "driver/batch_pipeline.h"
#include "tests/support/run_program.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace planox {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kSamples = std::string(PLANOX_SOURCE_DIR) + "/samples/";

struct Batch {
    const char* what;
    std::string jobs;                 // the response file
    std::string container = "out";    // the container argument
    std::string existing;             // the container's bytes before the run, when not empty
    bool through_stdin = false;       // the jobs come through a pipe (@/dev/stdin)
};

struct Outcome {
    int status = -1;
    std::string out, err, container;
};

std::string repeated(const std::string& lines, int times) {
    std::string all;
    for (int i = 0; i < times; ++i) all += lines;
    return all;
}

// Runs the batch in a fresh directory of samples; `threads` empty leaves PLANOX_THREADS unset.
Outcome run_batch(const Batch& batch, const std::string& threads) {
    test::TempDir dir;
    for (const char* name : {"title.mag", "title2.mag", "flat.mag", "low.mag", "high.mag", "sprite.mag", "pal.rgb"})
        fs::copy_file(kSamples + name, dir / name);
    const std::string title = test::read_file(dir / "title.mag");
    test::write_file(dir / "cut.mag", title.substr(0, title.size() / 2));  // damaged: ends half way
    test::write_file(dir / "jobs", batch.jobs);
    const std::string container_file = batch.container.find('.') == std::string::npos ? batch.container + ".zr7"
                                                                                          : batch.container;
    if (!batch.existing.empty()) test::write_file(dir / container_file, batch.existing);
    test::RunOptions options;
    options.cwd = dir.path();
    options.env = {{"KTBUSR", "tester"}};
    if (!threads.empty()) options.env["PLANOX_THREADS"] = threads;
    if (batch.through_stdin) options.input = batch.jobs;
    const test::RunResult r =
        test::run_planox({batch.container, batch.through_stdin ? "@/dev/stdin" : "@jobs"}, options);
    Outcome outcome{r.status, r.out, r.err, ""};
    if (fs::exists(dir / container_file)) outcome.container = test::read_file(dir / container_file);
    return outcome;
}

// The header of a new container, no entry after it.
std::string bare_container() {
    test::TempDir dir;
    fs::copy_file(kSamples + "pal.rgb", dir / "pal.rgb");
    test::RunOptions options;
    options.cwd = dir.path();
    EXPECT_EQ(test::run_planox({"-R", "new", "pal.rgb"}, options).status, 0);
    return test::read_file(dir / "new.zr7").substr(0, HEADER_BYTES);
}

TEST(BatchThreads, GiveTheBytesOfOneThreadOnEveryKindOfBatch) {
    const std::string mixed =
        "title\n-H title\ntitle2 title\n-R pal.rgb\nlow&high\n-S25,120,32,167 -F2,12,3 sprite\n"
        "-M0,100,3 -R title&pal.rgb\nflat\ntitle title2 flat\n-H low&high title\n";
    const Batch batches[] = {
        {"images, differences, pairs, passes, palettes between images", mixed},
        {"a missing file in the middle", "title\nflat\nmissing\ntitle2\n-R pal.rgb\n"},
        {"a damaged MAG file in the middle", "flat\n-R pal.rgb\ncut\ntitle\n"},
        {"a damaged reference of a difference", "title\ntitle2 cut\nflat\n"},
        {"a line with a syntax error", "title\n-S1,2 flat\nflat\n"},
        {"an unknown option: the usage", "flat\n-Q flat\ntitle\n"},
        {"a missing palette source", "flat\n-R nothing.rgb\ntitle\n"},
        {"the first job fails", "missing\ntitle\n"},
        {"a container that is no ZR7 file", "title\nflat\n", "out", "not a container, just text\n"},
        {"many jobs over the same files", repeated("title2 title\ntitle title2\n-H title\nflat\nlow&high\n", 40)},
        {"a job too large to run ahead, between others", "flat\n-M0,100,6000 -R title&pal.rgb\ntitle\n"},
        // 25 whole screens a job, 36 MB in all: more than the recorded jobs may hold at once.
        {"jobs that hold more together than may be held ahead", repeated("-F0,0,25 title\n", 40)},
        // Its first 48 bytes are a palette: the header, then the start of the first entry.
        {"jobs that read their own container, which the jobs before them change",
         "-R pal.rgb\n-R own.rgb\n-M0,100,2 -R own.rgb&pal.rgb\n-R own.rgb\n", "own.rgb", bare_container()},
        {"blank lines and a line longer than a piece", "\n  \ntitle\n\n" + std::string(1100, ' ') + "flat\n"},
        {"jobs through a pipe", mixed, "out", "", true},
        {"a failing job through a pipe", "title\nmissing\nflat\n", "out", "", true},
    };
    for (const Batch& batch : batches) {
        SCOPED_TRACE(batch.what);
        const Outcome one = run_batch(batch, "1");
        EXPECT_FALSE(one.out.empty() && one.err.empty());
        for (const std::string threads : {"2", "5", "32", ""}) {
            SCOPED_TRACE("PLANOX_THREADS=" + threads);
            const Outcome many = run_batch(batch, threads);
            EXPECT_EQ(many.status, one.status);
            EXPECT_EQ(many.out, one.out);
            EXPECT_EQ(many.err, one.err);
            EXPECT_TRUE(many.container == one.container) << "the containers differ";
        }
    }
}

// A batch reading its jobs from a pipe, which the test writes line by line.
class PipedBatch {
public:
    PipedBatch(const test::TempDir& dir, const std::string& threads) : dir_(dir) {
        EXPECT_EQ(::mkfifo((dir / "jobs").c_str(), 0644), 0);
        test::RunOptions options;
        options.cwd = dir.path();
        options.env = {{"KTBUSR", "tester"}, {"PLANOX_THREADS", threads}};
        run_ = std::thread([this, options] { result_ = test::run_planox({"out", "@jobs"}, options); });
        pipe_ = std::fopen((dir / "jobs").c_str(), "w");
        EXPECT_NE(pipe_, nullptr);
        if (pipe_) std::setvbuf(pipe_, nullptr, _IONBF, 0);
    }
    ~PipedBatch() { finish(); }

    void send(const char* line) {
        if (pipe_) std::fputs(line, pipe_);
    }
    // The entries of out.zr7 as it is now.
    size_t entries() const {
        if (!fs::exists(dir_ / "out.zr7")) return 0;
        std::string bytes = test::read_file(dir_ / "out.zr7");
        std::vector<uint8_t> data(bytes.begin(), bytes.end());
        return walk_container(data).entries.size();
    }
    bool wait_for_entries(size_t wanted) const {
        for (auto until = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < until;) {
            if (entries() >= wanted) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    // Ends the jobs and waits for the run.
    const test::RunResult& finish() {
        if (pipe_) std::fclose(pipe_);
        pipe_ = nullptr;
        if (run_.joinable()) run_.join();
        return result_;
    }

private:
    const test::TempDir& dir_;
    std::thread run_;
    std::FILE* pipe_ = nullptr;
    test::RunResult result_;
};

// A pipe of jobs is not read to its end first: each job's entry is in the container before the
// next line has been written.
TEST(BatchThreads, JobsFromAPipeAreAppendedAsTheyArrive) {
    test::TempDir dir;
    for (const char* name : {"flat.mag", "pal.rgb"}) fs::copy_file(kSamples + name, dir / name);
    PipedBatch batch(dir, "4");
    batch.send("flat\n");
    EXPECT_TRUE(batch.wait_for_entries(1));
    batch.send("-R pal.rgb\n");
    EXPECT_TRUE(batch.wait_for_entries(2));
    const test::RunResult& result = batch.finish();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(batch.entries(), 2u);
}

// Each job checks its container again, though the run appended to it a moment before: between two
// jobs the container is changed where it lies (its length kept) or another file is put under its
// name, and the next job sees the file as it is now.
TEST(BatchThreads, EachJobChecksTheContainerAsItIsNow) {
    enum Change { SIGNATURE_OVERWRITTEN, ANOTHER_CONTAINER_IN_ITS_PLACE };
    for (const char* threads : {"1", "4"})
        for (Change change : {SIGNATURE_OVERWRITTEN, ANOTHER_CONTAINER_IN_ITS_PLACE}) {
            SCOPED_TRACE(std::string("PLANOX_THREADS=") + threads + (change == SIGNATURE_OVERWRITTEN
                                                                         ? ", signature overwritten"
                                                                         : ", another container"));
            test::TempDir dir;
            for (const char* name : {"flat.mag", "pal.rgb"}) fs::copy_file(kSamples + name, dir / name);
            const std::string other = bare_container();
            test::write_file(dir / "other.zr7", other);
            PipedBatch batch(dir, threads);
            batch.send("flat\n");
            ASSERT_TRUE(batch.wait_for_entries(1));
            fs::create_hard_link(dir / "out.zr7", dir / "first.zr7");
            const std::string first = test::read_file(dir / "out.zr7");
            // Past the clock tick of the run's own write, whose change time it remembers.
            std::this_thread::sleep_for(50ms);
            std::string changed = first;
            if (change == SIGNATURE_OVERWRITTEN) {
                changed.replace(0, 3, "XR7");
                std::FILE* in_place = std::fopen((dir / "out.zr7").c_str(), "r+b");
                ASSERT_NE(in_place, nullptr);
                std::fwrite(changed.data(), 1, 3, in_place);
                std::fclose(in_place);
            } else {
                fs::rename(dir / "other.zr7", dir / "out.zr7");
            }
            batch.send("-R pal.rgb\n");
            const test::RunResult& r = batch.finish();
            if (change == SIGNATURE_OVERWRITTEN) {
                EXPECT_EQ(r.status, RESULT_FILE);
                EXPECT_EQ(r.err, test::crlf(format_text(msg::NOT_A_ZR7_FILE, "out.zr7")));
                EXPECT_EQ(test::read_file(dir / "out.zr7"), changed);
            } else {
                EXPECT_EQ(r.status, 0) << r.err;
                EXPECT_EQ(test::read_file(dir / "first.zr7"), first);
                const std::string now = test::read_file(dir / "out.zr7");
                EXPECT_EQ(now.substr(0, other.size()), other);
                std::vector<uint8_t> data(now.begin(), now.end());
                EXPECT_EQ(walk_container(data).entries.size(), 1u);
            }
        }
}

// One thread for each processor the run may use, not each the machine has; PLANOX_THREADS, when
// it is a number from 1 up, instead.
TEST(BatchThreads, FollowTheAffinityMaskAndTheEnvironment) {
    cpu_set_t mine;
    ASSERT_EQ(::sched_getaffinity(0, sizeof mine, &mine), 0);
    const auto usable = static_cast<unsigned>(CPU_COUNT(&mine));
    struct Case {
        const char* value;  // null: unset
        unsigned threads;
    };
    const Case cases[] = {{nullptr, usable}, {"3", 3}, {"1", 1}, {"0", usable}, {"two", usable},
                          {"4x", usable}, {"", usable}, {"100000", 256}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "unset");
        const test::RunResult r = test::run_in_child([&] {
            if (c.value) ::setenv(THREADS_ENVIRONMENT, c.value, 1);
            else ::unsetenv(THREADS_ENVIRONMENT);
            return batch_threads() == c.threads ? 0 : 1;
        });
        EXPECT_EQ(r.status, 0);
    }
    if (usable < 2) GTEST_SKIP() << "one processor: no smaller mask to try";
    const test::RunResult pinned = test::run_in_child([&] {
        ::unsetenv(THREADS_ENVIRONMENT);
        cpu_set_t two;
        CPU_ZERO(&two);
        for (int cpu = 0, kept = 0; cpu < CPU_SETSIZE && kept < 2; ++cpu)
            if (CPU_ISSET(cpu, &mine)) CPU_SET(cpu, &two), ++kept;
        if (::sched_setaffinity(0, sizeof two, &two) != 0) return 2;
        return batch_threads() == 2 ? 0 : 1;
    });
    EXPECT_EQ(pinned.status, 0);
}

}  // namespace
}  // namespace planox
