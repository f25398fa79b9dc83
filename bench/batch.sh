#!/usr/bin/env bash
# A batch of 1,000 jobs from one response file into one container, timed against the I/O floor:
# bench's io_floor program reading the same MAG files and appending the same bytes with the same
# open, append and close per job. Then `zr7 mag` of a full-screen file as a process.
#   bash bench/batch.sh BUILD_DIR [RUNS]      (make bench passes build-bench)
# The timings are medians over RUNS runs (default 9) after one warm-up run of each program, on a
# warm page cache; the spread is the fastest and the slowest run.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-build-bench}"
runs="${2:-9}"
case "$build" in /*) ;; *) build="$root/$build" ;; esac
for program in planox io_floor zr7; do
  if [ ! -x "$build/$program" ]; then
    echo "batch: $build/$program is not built" >&2
    exit 1
  fi
done

source "$root/bench/job_mix.sh"
enter_job_workspace "$root"

# The eight kinds of job in turn, over the samples and over files of each job's own.
total=1000
kinds=$(job_kinds | wc -l)
make_job_batches "$total" "$build/planox"

# Prints the seconds one run of "$@" takes; the container is removed before each run.
time_run() {
  rm -f out.zr7
  local start=$EPOCHREALTIME
  "$@" >/dev/null
  local end=$EPOCHREALTIME
  echo "$end - $start" | awk '{ split($0, t, " - "); printf "%.6f\n", t[1] - t[2] }'
}

# median, fastest and slowest of the numbers on standard input
stats() { sort -g | awk '{ v[NR] = $1 } END { printf "%.6f %.6f %.6f\n", v[int((NR + 1) / 2)], v[1], v[NR] }'; }

# Times planox on RSP against io_floor on PLAN, in turn, and prints the figures under TITLE.
run_batch() {
  local rsp=$1 plan=$2 title=$3
  time_run "$build/planox" out @"$rsp" >/dev/null
  time_run "$build/io_floor" out.zr7 "$plan" >/dev/null
  local planox_times=() floor_times=() planox_size floor_size
  for ((r = 0; r < runs; r++)); do
    planox_times+=("$(time_run "$build/planox" out @"$rsp")")
    planox_size=$(stat -c %s out.zr7)
    floor_times+=("$(time_run "$build/io_floor" out.zr7 "$plan")")
    floor_size=$(stat -c %s out.zr7)
  done
  if [ "$planox_size" -ne "$floor_size" ]; then
    echo "batch: planox wrote $planox_size bytes, the floor $floor_size; the floor does not match the batch" >&2
    exit 1
  fi
  read -r p_median p_low p_high < <(printf '%s\n' "${planox_times[@]}" | stats)
  read -r f_median f_low f_high < <(printf '%s\n' "${floor_times[@]}" | stats)
  awk -v n="$total" -v kinds="$kinds" -v runs="$runs" -v size="$planox_size" -v title="$title" \
      -v pm="$p_median" -v pl="$p_low" -v ph="$p_high" -v fm="$f_median" -v fl="$f_low" -v fh="$f_high" 'BEGIN {
    printf "Batch of %d jobs (%d kinds in turn) %s, into one container of %d bytes, %d runs:\n", n, kinds, title, size, runs
    printf "  planox    median %8.1f ms  (%.1f..%.1f)  %8.0f jobs/s  %6.1f us/job\n", pm * 1e3, pl * 1e3, ph * 1e3, n / pm, pm / n * 1e6
    printf "  I/O floor median %8.1f ms  (%.1f..%.1f)\n", fm * 1e3, fl * 1e3, fh * 1e3
    ratio = pm / fm
    printf "  ratio to the floor %.1f x  (target <= 10 x: %s)\n", ratio, ratio <= 10 ? "met" : "MISSED"
  }'
}

run_batch same.rsp same.plan "over the samples"
run_batch distinct.rsp distinct.plan "whose files all differ"

# zr7 render --all: every image entry of a 1,000-job container as a PNG frame, one replay of each
# entry.
"$build/planox" thousand @distinct.rsp >/dev/null
render_times=()
for ((r = 0; r < runs; r++)); do
  rm -rf frames
  render_times+=("$(time_run "$build/zr7" render thousand.zr7 --all frames)")
done
read -r r_median r_low r_high < <(printf '%s\n' "${render_times[@]}" | stats)
awk -v rm="$r_median" -v rl="$r_low" -v rh="$r_high" -v frames="$(ls frames | wc -l)" 'BEGIN {
  printf "zr7 render --all of a 1,000-entry container (%d frames): median %.1f ms (%.1f..%.1f), %.2f ms a frame\n", frames, rm * 1e3, rl * 1e3, rh * 1e3, rm / frames * 1e3
}'

# zr7 mag: one full-screen file to a 4-bit PNG, as a process.
"$build/zr7" mag title.mag title.png >/dev/null
zr7_times=()
for ((r = 0; r < 3 * runs; r++)); do
  zr7_times+=("$(time_run "$build/zr7" mag title.mag title.png)")
done
true_times=()
for ((r = 0; r < 3 * runs; r++)); do
  true_times+=("$(time_run /bin/true)")
done
read -r z_median z_low z_high < <(printf '%s\n' "${zr7_times[@]}" | stats)
read -r t_median _ _ < <(printf '%s\n' "${true_times[@]}" | stats)
awk -v zm="$z_median" -v zl="$z_low" -v zh="$z_high" -v tm="$t_median" -v png="$(stat -c %s title.png)" 'BEGIN {
  printf "zr7 mag title.mag (PNG of %d bytes): median %.2f ms (%.2f..%.2f); an empty process (/bin/true) %.2f ms\n", png, zm * 1e3, zl * 1e3, zh * 1e3, tm * 1e3
  printf "  target < 5 ms: %s\n", zm < 0.005 ? "met" : "MISSED"
}'
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
