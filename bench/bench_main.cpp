// Runs the benchmarks, then prints each one's median time as a ratio to its floor.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/bench_samples.h"

namespace {

// Keeps the times of every run, in seconds per iteration, and shows the console the aggregates
// when there are repetitions (every run otherwise).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    explicit RatioReporter(OutputOptions options) : ConsoleReporter(options) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        std::vector<Run> shown;
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate || run.repetitions <= 1) shown.push_back(run);
            if (run.error_occurred) continue;
            const double seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            const std::string name = run.run_name.str();
            if (run.run_type == Run::RT_Iteration) samples_[name].push_back(seconds);
            else if (run.aggregate_name == "median") medians_[name] = seconds;
        }
        if (!shown.empty()) ConsoleReporter::ReportRuns(shown);
    }

    struct Figure {
        double median = 0, low = 0, high = 0;
        bool found = false;
    };

    Figure figure(const std::string& name) const {
        Figure f;
        auto s = samples_.find(name);
        if (s == samples_.end() || s->second.empty()) return f;
        std::vector<double> t = s->second;
        std::sort(t.begin(), t.end());
        f.low = t.front();
        f.high = t.back();
        auto m = medians_.find(name);
        f.median = m != medians_.end() ? m->second : t[t.size() / 2];
        f.found = true;
        return f;
    }

private:
    std::map<std::string, std::vector<double>> samples_;
    std::map<std::string, double> medians_;
};

void print_ratios(const RatioReporter& reporter) {
    std::printf("\nRatio to floor (median real time per iteration; spread = fastest..slowest repetition)\n");
    std::printf("%-32s %10s %19s  %-22s %10s %8s  %s\n", "benchmark", "median us", "spread us", "floor", "floor us",
                "ratio", "target");
    int missed = 0;
    for (const planox::bench::FloorRatio& r : planox::bench::floor_ratios()) {
        const RatioReporter::Figure b = reporter.figure(r.benchmark);
        const RatioReporter::Figure f = reporter.figure(r.floor);
        if (!b.found || !f.found || f.median <= 0) continue;  // filtered out or failed
        const double ratio = b.median / f.median;
        char spread[40];
        std::snprintf(spread, sizeof spread, "%.1f..%.1f", b.low * 1e6, b.high * 1e6);
        char target[40] = "";
        if (r.target > 0) {
            const bool met = ratio <= r.target;
            missed += !met;
            std::snprintf(target, sizeof target, "<= %.0f x %s", r.target, met ? "met" : "MISSED");
        }
        std::printf("%-32s %10.1f %19s  %-22s %10.2f %7.1fx  %s\n", r.benchmark.c_str(), b.median * 1e6, spread,
                    r.floor.c_str(), f.median * 1e6, ratio, target);
    }
    std::printf("%s\n", missed ? "Some targets were missed." : "Every target shown was met.");
}

}  // namespace

int main(int argc, char** argv) {
    planox::bench::register_floor_benchmarks();
    planox::bench::register_mag_benchmarks();
    planox::bench::register_encoder_benchmarks();
    planox::bench::register_replay_benchmarks();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Colour only on a terminal, so that a log or a pipe gets plain text.
    RatioReporter reporter(isatty(STDOUT_FILENO) ? RatioReporter::OO_ColorTabular : RatioReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    print_ratios(reporter);
    return 0;
}
