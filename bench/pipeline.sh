#!/usr/bin/env bash
# The batch on worker threads: 10,000 jobs from one response file, over distinct files and over the
# same few files, timed against the I/O floor (bench/io_floor.cpp) with the default threads, with
# PLANOX_THREADS=2, with taskset -c 0,1 (a 2-core machine) and with one thread, and beside the
# same batch of another build (an older planox) when one is given. Every program runs once per
# round, in turn, the order rotating each round; medians over the rounds.
#   bash bench/pipeline.sh BUILD_DIR [OTHER_BUILD_DIR] [ROUNDS]
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-build-bench}" && pwd)"
other="${2:-}"
rounds="${3:-7}"
[ -n "$other" ] && other="$(cd "$other" && pwd)"
for program in "$build/planox" "$build/io_floor" ${other:+"$other/planox"}; do
  [ -x "$program" ] || { echo "pipeline: $program is not built" >&2; exit 1; }
done

source "$root/bench/job_mix.sh"
enter_job_workspace "$root"
total=10000

# The job mix of bench/batch.sh, 10,000 jobs.
make_job_batches "$total" "$build/planox"

cores=$(nproc)
run_one() {  # NAME SET: one timed run, seconds on standard output
  local name=$1 set=$2 start end
  rm -f out.zr7
  start=$EPOCHREALTIME
  case $name in
    floor) "$build/io_floor" out.zr7 "$set.plan" >/dev/null ;;
    other) "$other/planox" out @"$set.rsp" >/dev/null ;;
    default) "$build/planox" out @"$set.rsp" >/dev/null ;;
    threads1) PLANOX_THREADS=1 "$build/planox" out @"$set.rsp" >/dev/null ;;
    threads2) PLANOX_THREADS=2 "$build/planox" out @"$set.rsp" >/dev/null ;;
    cores2) taskset -c 0,1 "$build/planox" out @"$set.rsp" >/dev/null ;;
  esac
  end=$EPOCHREALTIME
  echo "$end $start" | awk '{ printf "%.6f\n", $1 - $2 }'
}

names=(floor default threads1 threads2 cores2 ${other:+other})
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
for set in same distinct; do
  declare -A times=()
  for name in "${names[@]}"; do run_one "$name" "$set" >/dev/null; done  # warm-up
  sizes_seen=""
  for ((r = 0; r < rounds; r++)); do
    n=${#names[@]}
    for ((i = 0; i < n; i++)); do
      name=${names[(i + r) % n]}
      times[$name]+="$(run_one "$name" "$set") "
      sizes_seen+="$(stat -c %s out.zr7) "
    done
  done
  if [ "$(tr ' ' '\n' <<<"$sizes_seen" | sort -u | grep -c .)" -ne 1 ]; then
    echo "pipeline: the runs wrote containers of different sizes: $sizes_seen" >&2
    exit 1
  fi
  floor=$(tr ' ' '\n' <<<"${times[floor]}" | grep . | median)
  echo "10,000 jobs over $set files, $rounds rounds, $cores CPUs, load $(cut -d' ' -f1-3 /proc/loadavg):"
  for name in "${names[@]}"; do
    m=$(tr ' ' '\n' <<<"${times[$name]}" | grep . | median)
    awk -v name="$name" -v m="$m" -v f="$floor" 'BEGIN { printf "  %-9s %8.1f ms  %5.2f x the floor\n", name, m * 1e3, m / f }'
  done
  unset times
done
