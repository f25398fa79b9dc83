// The harness's own promise: a child that hangs is killed and fails its test instead of blocking
// the suite.
#include <csignal>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/support/run_program.h"

namespace planox::test {
namespace {

using namespace std::chrono_literals;

TEST(ChildTimeLimit, AHangingChildIsKilledAndFailsItsTestByName) {
    RunOptions options;
    options.time_limit = 300ms;
    struct Case {
        const char* label;
        std::function<RunResult()> run;
        const char* named;  // what the failure message must name
    } cases[] = {
        // Silent and still: poll() would wait for ever.
        {"sleeps", [&] { return run_in_child([] { pause(); return 0; }, options, "the sleeper"); }, "the sleeper"},
        // Closes its output and goes on: the wait for its exit must time out too.
        {"closes its pipes",
         [&] {
             return run_in_child([] { close(1); close(2); pause(); return 0; }, options, "the closer");
         },
         "the closer"},
        {"program", [&] { return run_program("/bin/sleep", {"30"}, options); }, "/bin/sleep '30'"},
    };
    for (const Case& c : cases) {
        RunResult result;
        EXPECT_NONFATAL_FAILURE(result = c.run(), c.named);
        EXPECT_EQ(result.status, 128 + SIGKILL) << c.label;
    }
}

TEST(ChildTimeLimit, TheFailureNamesTheRunningTest) {
    RunOptions options;
    options.time_limit = 100ms;
    EXPECT_NONFATAL_FAILURE(run_in_child([] { pause(); return 0; }, options),
                            "ChildTimeLimit.TheFailureNamesTheRunningTest");
}

TEST(ChildTimeLimit, AChildWithinItsLimitIsLeftToFinish) {
    RunOptions options;
    options.time_limit = 10s;
    RunResult result = run_in_child([] { usleep(200'000); return 7; }, options);
    EXPECT_EQ(result.status, 7);
}

}  // namespace
}  // namespace planox::test
