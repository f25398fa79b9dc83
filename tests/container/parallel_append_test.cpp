// Many planox runs on one container at once, as a parallel make starts them: every entry each run
// reports arrives whole, none is lost, none is interleaved with another, and the container that
// none of them found is made exactly once.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "common/working_image.h"
#include "container/entry_walk.h"
#include "encoder/stream_codes.h"
#include "encoder/stream_reader.h"
#include "tests/support/expected_texts.h"
#include "tests/support/run_program.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace planox {
namespace {

namespace fs = std::filesystem;

constexpr int RUNS = 16;
constexpr int JOBS = 20;

// Job k of a run: palette copies on odd k, image jobs on even k, every other one with -H.
enum class JobKind { palette, image, image_fast };

JobKind kind_of(int k) {
    if (k % 2 == 1) return JobKind::palette;
    return k % 4 == 0 ? JobKind::image : JobKind::image_fast;
}

// Names carry the run and the job, so that every entry tells where it came from.
std::string base_name(int run, int job) {
    char text[16];
    std::snprintf(text, sizeof text, "p%02d_%02d", run, job);
    return text;
}

std::string rgb_of(int run, int job) {
    std::string rgb(PALETTE_BYTES, '\0');
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<char>(run * 20 + job + i);
    return rgb;
}

constexpr char AREA[] = "-S20,100,39,199";
constexpr uint16_t AREA_BOX[4] = {20, 100, 39, 199};

std::string job_line(int run, int job) {
    switch (kind_of(job)) {
        case JobKind::palette: return "-R " + base_name(run, job) + ".rgb";
        case JobKind::image: return std::string(AREA) + " " + base_name(run, job);
        case JobKind::image_fast: return std::string("-H ") + AREA + " " + base_name(run, job);
    }
    return {};
}

std::string as_string(std::span<const uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

// The stream one image job stores when it runs alone.
std::string stream_of_one_run(const std::string& sprite, bool fast) {
    test::TempDir dir;
    test::write_file(dir / "pic.mag", sprite);
    std::vector<std::string> args;
    if (fast) args.push_back("-H");
    args.insert(args.end(), {AREA, "out", "pic"});
    EXPECT_EQ(test::run_planox(args, {.cwd = dir.path()}).status, 0);
    const std::string file = test::read_file(dir / "out.zr7");
    std::vector<uint8_t> bytes(file.begin(), file.end());
    ContainerWalk walk = walk_container(bytes);
    EXPECT_EQ(walk.entries.size(), 1u);
    return walk.entries.empty() ? std::string() : as_string(walk.entries[0].data);
}

// With `one_killed`, a seventeenth run of the same kind is killed at one of its writes while the
// others run. Its partial entry, where it left one, is cut off by the next append of another run;
// a last job afterwards makes sure of that even when the killed run was the last to append. The
// container then exists beforehand: which run creates it is the other variant's question.
void run_in_parallel(bool one_killed) {
    const std::string sprite = test::read_file(std::string(PLANOX_SOURCE_DIR) + "/samples/sprite.mag");
    const std::string plain_stream = stream_of_one_run(sprite, false);
    const std::string fast_stream = stream_of_one_run(sprite, true);
    ASSERT_FALSE(plain_stream.empty());
    ASSERT_NE(plain_stream, fast_stream);

    test::TempDir dir;
    test::write_file(dir / "sprite.mag", sprite);
    std::set<std::string> inputs = {"sprite.mag"};
    const int runs = one_killed ? RUNS + 1 : RUNS;
    const int killed = one_killed ? RUNS : -1;
    if (one_killed) {
        test::write_file(dir / "last.rgb", rgb_of(0, 0));
        inputs.insert("last.rgb");
        ASSERT_EQ(test::run_planox({"-R", "out", "last.rgb"}, {.cwd = dir.path()}).status, 0);
    }
    for (int run = 0; run < runs; ++run) {
        std::string jobs;
        for (int job = 0; job < JOBS; ++job) {
            const std::string name = base_name(run, job);
            if (kind_of(job) == JobKind::palette) {
                test::write_file(dir / (name + ".rgb"), rgb_of(run, job));
                inputs.insert(name + ".rgb");
            } else {
                fs::create_hard_link(dir / "sprite.mag", dir / (name + ".mag"));
                inputs.insert(name + ".mag");
            }
            jobs += job_line(run, job) + "\n";
        }
        const std::string list = base_name(run, 99) + ".rsp";
        test::write_file(dir / list, jobs);
        inputs.insert(list);
    }
    ASSERT_EQ(fs::exists(dir / "out.zr7"), one_killed);  // else the runs race to create it, too

    // All runs wait on one pipe and start together when it closes.
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    std::vector<pid_t> pids;
    for (int run = 0; run < runs; ++run) {
        const std::string list = std::string("@") + base_name(run, 99) + ".rsp";
        const std::string out = (dir / (base_name(run, 99) + ".out")).string();
        const std::string err = (dir / (base_name(run, 99) + ".err")).string();
        const std::string cwd = dir.path().string();
        // The killed run dies at its 8th write: the data of its fifth entry (jobs write an image entry
        // in two writes, a palette entry in one), after that entry's fixed part.
        char* plain_argv[] = {const_cast<char*>(PLANOX_BINARY), const_cast<char*>("out"),
                              const_cast<char*>(list.c_str()), nullptr};
        char* killed_argv[] = {const_cast<char*>("/usr/bin/strace"), const_cast<char*>("-qq"),
                               const_cast<char*>("-o"), const_cast<char*>("/dev/null"),
                               const_cast<char*>("-e"), const_cast<char*>("trace=write"),
                               const_cast<char*>("-e"), const_cast<char*>("inject=write:signal=SIGKILL:when=8"),
                               const_cast<char*>(PLANOX_BINARY), const_cast<char*>("out"),
                               const_cast<char*>(list.c_str()), nullptr};
        char** argv = run == killed ? killed_argv : plain_argv;
        char env_author[] = "KTBUSR=tester";
        char* envp[] = {env_author, nullptr};
        std::fflush(stdout);
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(gate[1]);
            char byte;
            while (::read(gate[0], &byte, 1) > 0) {
            }
            int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out_fd < 0 || err_fd < 0 || ::chdir(cwd.c_str()) != 0) _exit(126);
            ::dup2(out_fd, 1);
            ::dup2(err_fd, 2);
            ::execve(argv[0], argv, envp);
            _exit(127);
        }
        pids.push_back(pid);
    }
    ::close(gate[0]);
    ::close(gate[1]);

    int creators = 0, repairs = 0;
    const std::string repair_mark = "\x81\x9C \"out.zr7\" \x82\xCC\x96\x96\x94\xF6";  // "● "out.zr7" の末尾"
    for (int run = 0; run < runs; ++run) {
        int status = 0;
        ASSERT_EQ(::waitpid(pids[run], &status, 0), pids[run]);
        if (run == killed) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
            continue;
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "run " << run << " status " << status;
        // Only a run that found the killed run's partial entry says so.
        const std::string err = test::read_file(dir / (base_name(run, 99) + ".err"));
        if (one_killed && err.find(repair_mark) == 0) {
            ++repairs;
        } else {
            EXPECT_EQ(err, "") << "run " << run;
        }
        const std::string out = test::read_file(dir / (base_name(run, 99) + ".out"));
        if (out.find(test::sjis("\"out.zr7\" を作者名[tester]で新規に作成しました\n\n")) == 0) ++creators;
    }
    EXPECT_EQ(creators, one_killed ? 0 : 1);
    if (one_killed) {
        test::RunResult last = test::run_planox({"-R", "out", "last.rgb"}, {.cwd = dir.path()});
        EXPECT_EQ(last.status, 0);
        repairs += last.err.find(repair_mark) == 0;
        EXPECT_EQ(repairs, 1);  // the killed run's partial entry, cut off once
    }

    const std::string file = test::read_file(dir / "out.zr7");
    std::vector<uint8_t> bytes(file.begin(), file.end());
    EXPECT_EQ(file.substr(0, HEADER_BYTES), test::zr7_header("tester"));
    ContainerWalk walk = walk_container(bytes);
    ASSERT_EQ(walk.status, WalkStatus::ok) << walk_status_text(walk.status) << " at " << walk.fault_offset;
    const std::vector<ContainerEntry> first_and_last =
        one_killed ? std::vector<ContainerEntry>{walk.entries.front(), walk.entries.back()} : std::vector<ContainerEntry>{};
    if (one_killed) {
        for (const ContainerEntry& e : first_and_last) {
            EXPECT_EQ(as_string(e.name).substr(0, 8), std::string("last.rgb"));
        }
        walk.entries.erase(walk.entries.begin());
        walk.entries.pop_back();
    }
    size_t killed_entries = 0;
    for (const ContainerEntry& e : walk.entries) killed_entries += as_string(e.name).rfind(base_name(killed, 0).substr(0, 4), 0) == 0;
    if (one_killed) {
        EXPECT_EQ(killed_entries, 4u);  // the four entries before its 8th write are whole
    }
    ASSERT_EQ(walk.entries.size(), static_cast<size_t>(RUNS * JOBS) + (one_killed ? killed_entries : 0));

    std::map<int, int> next_job;  // per run: entries stand in the order its jobs ran
    std::set<std::pair<int, int>> seen;
    std::vector<uint8_t> screen(IMAGE_BYTES);
    for (const ContainerEntry& e : walk.entries) {
        SCOPED_TRACE("entry at " + std::to_string(e.offset));
        const std::string name = as_string(e.name);
        int run = -1, job = -1;
        char extension[4] = {};
        ASSERT_EQ(std::sscanf(name.c_str(), "p%2d_%2d.%3s", &run, &job, extension), 3) << name;
        ASSERT_TRUE(run >= 0 && run < runs && job >= 0 && job < JOBS) << name;
        EXPECT_TRUE(seen.insert({run, job}).second) << name << " twice";
        EXPECT_EQ(job, next_job[run]) << name;
        next_job[run] = job + 1;

        switch (kind_of(job)) {
            case JobKind::palette:
                EXPECT_EQ(e.type, ENTRY_PALETTE);
                EXPECT_EQ(std::string(extension), "rgb");
                EXPECT_EQ(as_string(e.data), rgb_of(run, job));
                break;
            case JobKind::image:
            case JobKind::image_fast: {
                const bool fast = kind_of(job) == JobKind::image_fast;
                EXPECT_EQ(e.type, fast ? ENTRY_IMAGE_FAST : ENTRY_IMAGE);
                EXPECT_EQ((std::vector<uint16_t>{e.x1, e.y1, e.x2, e.y2}),
                          (std::vector<uint16_t>(AREA_BOX, AREA_BOX + 4)));
                EXPECT_EQ(as_string(e.data), fast ? fast_stream : plain_stream);
                StreamReplay replay = decode_stream(e.data, WorkingImage(screen.data(), IMAGE_BYTES));
                EXPECT_EQ(replay.status, StreamStatus::ok) << stream_status_text(replay.status);
                EXPECT_EQ(replay.end, e.data.size());
                break;
            }
        }
    }
    EXPECT_EQ(seen.size(), walk.entries.size());

    // Nothing of the header building is left beside the container.
    std::set<std::string> expected = inputs;
    expected.insert("out.zr7");
    for (int run = 0; run < runs; ++run) {
        expected.insert(base_name(run, 99) + ".out");
        expected.insert(base_name(run, 99) + ".err");
    }
    std::set<std::string> present;
    for (const auto& entry : fs::directory_iterator(dir.path())) present.insert(entry.path().filename().string());
    EXPECT_EQ(present, expected);
}

TEST(ParallelAppend, SixteenRunsOfTwentyJobsLoseAndMixNothing) { run_in_parallel(false); }

TEST(ParallelAppend, ARunKilledAmongThemCostsNoOtherEntry) { run_in_parallel(true); }

}  // namespace
}  // namespace planox
