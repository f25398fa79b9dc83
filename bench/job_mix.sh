# The batch benchmarks' mix of jobs, sourced by bench/batch.sh and bench/pipeline.sh: eight kinds of
# job in turn over the samples, and the plan that bench/io_floor follows to read the same files and
# append the same bytes.
#
#   make_job_batches TOTAL PLANOX
#
# run in a directory holding copies of samples/*.mag, writes there:
#   same.rsp, same.plan          TOTAL jobs over the samples as they are (a run's memo of its last
#                                loads turns most loads into a copy)
#   distinct.rsp, distinct.plan  the same jobs, each reading copies of its own (title_17.mag and so
#                                on) that differ from each other in the header's machine field
#                                only: no file's bytes repeat, so the memo never helps
# A plan line is the bytes the job appends, then the files it reads. PLANOX learns what one job of
# each kind appends from a container holding only that job.

# Works in a new scratch folder holding copies of ROOT/samples/*.mag, removed when the script
# ends; the containers made there name the bench as their author.
#   enter_job_workspace ROOT
enter_job_workspace() {
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
  cp "$1"/samples/*.mag "$work/"
  cd "$work"
  export KTBUSR="PLANOX bench"
}

make_job_batches() {
  local total=$1 planox=$2 kinds=() line files
  while IFS=$'\t' read -r line files; do
    rm -f one.zr7
    "$planox" one $line >/dev/null
    kinds+=("$line" "$files" $(($(stat -c %s one.zr7) - 40)))  # less the container's header
  done < <(job_kinds)
  rm -f one.zr7
  python3 - "$total" "${kinds[@]}" <<'PY'
import re, sys
total, given = int(sys.argv[1]), sys.argv[2:]
kinds = [(given[i], given[i + 1], int(given[i + 2])) for i in range(0, len(given), 3)]
samples = {n: open(n + ".mag", "rb").read() for n in ("title", "title2", "flat", "low", "high")}
pattern = r"(title2|title|flat|low|high)"
with open("same.rsp", "w") as same, open("same.plan", "w") as same_plan, \
     open("distinct.rsp", "w") as distinct, open("distinct.plan", "w") as distinct_plan:
    for i in range(total):
        line, files, size = kinds[i % len(kinds)]
        same.write(line + "\n")
        same_plan.write(f"{size} {files}\n")
        distinct.write(re.sub(pattern, rf"\g<1>_{i}", line) + "\n")
        names = re.sub(pattern + r"\.mag", rf"\g<1>_{i}.mag", files)
        distinct_plan.write(f"{size} {names}\n")
        for name in names.split():
            with open(name, "wb") as copy:
                copy.write(b"MAKI02  %04X" % i + samples[name.split("_")[0]][12:])
PY
}

# The kinds of job, one a line: the response-file line, a tab, the MAG files that job reads.
job_kinds() {
  printf '%s\t%s\n' \
    "title" "title.mag" \
    "-H title" "title.mag" \
    "title2 title" "title2.mag title.mag" \
    "flat" "flat.mag" \
    "-H flat" "flat.mag" \
    "title title2" "title.mag title2.mag" \
    "low&high" "low.mag high.mag" \
    "-H title2 title" "title2.mag title.mag"
}
