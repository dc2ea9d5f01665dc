#!/usr/bin/env bash
# Builds the benchmarks in Release, runs every benchmark program of the build
# folder's bench/ once, and writes docs/BENCHMARKS.md: the machine the run
# was made on, then one section per program.
#
#   tools/bench_report.sh [build folder]      (default: build-release)
#
# Each program states its own title, method, goals and figures in its JSON
# output (see bench/report.h): each figure's min and median over its runs,
# its baseline measured in the same run, the ratio, the goal and whether it
# was met. This script only lays them out; it holds no text or arithmetic of
# any one benchmark.
#
# A folder without a Release configuration is configured (or configured
# again) for Release with the benchmarks on; a sanitizer or fuzz build is
# refused, since its figures would say nothing about the door. A benchmark
# that does not build or does not run gets a line saying so in the report;
# the script then ends with status 1, after writing the report.
set -u
export LC_ALL=C

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$repo/build-release}
case $build in /*) ;; *) build=$PWD/$build ;; esac
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
report=$repo/docs/BENCHMARKS.md

"$repo/tools/install_deps.sh" jq || exit 1

# --- configuration and build -------------------------------------------

cache_value() {
  sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt" 2>/dev/null | head -n 1
}

if [ "$(cache_value MORVEN_SANITIZE)" = ON ] || [ "$(cache_value MORVEN_FUZZ)" = ON ]; then
  echo "bench_report: $build is a sanitizer or fuzz build; give a folder for a Release build" >&2
  exit 2
fi
if [ "$(cache_value CMAKE_BUILD_TYPE)" != Release ] || [ "$(cache_value MORVEN_BENCHMARKS)" = OFF ]; then
  echo "bench_report: configuring $build for Release with the benchmarks"
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/morven-report-XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0

# Configured every time: a benchmark file added since the last run becomes
# a program of its own only then.
if ! cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DMORVEN_BENCHMARKS=ON > "$work/configure" 2>&1; then
  cat "$work/configure" >&2
  exit 1
fi
if ! cmake --build "$build" -j "$jobs" --target morven make_demo_bbs; then
  echo "bench_report: the door itself does not build" >&2
  exit 1
fi

# Each benchmark source is built on its own, so that one that does not
# build leaves the others their figures.
for source in "$repo"/bench/*.cpp; do
  name=$(basename "$source" .cpp)
  if ! cmake --build "$build" -j "$jobs" --target "$name" > "$work/$name.build" 2>&1; then
    cat "$work/$name.build" >&2
    echo "bench_report: $name does not build" >&2
    touch "$work/$name.nobuild"
    rm -f "$build/bench/$name"  # an old program would give old figures
    failed=1
  fi
done

# --- the run ------------------------------------------------------------

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", b - a }'; }

machine_date=$(date -u '+%Y-%m-%d %H:%M:%S UTC')
load_average=$(cut -d ' ' -f 1-3 /proc/loadavg)
run_start=$(now)
durations=""
for program in "$build"/bench/*; do
  if [ ! -f "$program" ] || [ ! -x "$program" ]; then continue; fi
  name=$(basename "$program")
  # A program whose source has left bench/ would give old figures.
  if [ ! -f "$repo/bench/$name.cpp" ]; then
    rm -f "$program"
    continue
  fi
  echo "=== $name"
  start=$(now)
  "$program" --benchmark_out="$work/$name.json" --benchmark_out_format=json 2>&1 | tee "$work/$name.log"
  status=${PIPESTATUS[0]}
  seconds=$(elapsed "$start" "$(now)")
  durations="$durations, $name $seconds s"
  if [ "$status" -ne 0 ] || [ ! -s "$work/$name.json" ]; then
    echo "bench_report: $name ended with status $status" >&2
    touch "$work/$name.failed"
    failed=1
  fi
done
run_seconds=$(elapsed "$run_start" "$(now)")

# --- formatting ---------------------------------------------------------

# present <program>: true when the program ran and left figures; otherwise
# writes the line that says why there are none.
present() {
  if [ ! -f "$repo/bench/$1.cpp" ]; then
    echo "No figures: bench/$1.cpp is not in this checkout."
  elif [ -f "$work/$1.nobuild" ]; then
    echo "No figures: bench/$1.cpp does not build."
  elif [ ! -s "$work/$1.json" ]; then
    echo "No figures: the program ended before it wrote any (see its output when the report was made)."
  else
    [ -f "$work/$1.failed" ] && echo "The program ended with an error; the figures below are what it wrote before." && echo
    return 0
  fi
  return 1
}

# section <program>: the program's title, method and goals as it states
# them, then one row per figure. Every text and every number comes from the
# program's JSON (see bench/report.h); this only lays them out.
section() {
  local json=$work/$1.json title
  title=$(jq -r '.context.bench_title // empty' "$json" 2>/dev/null)
  echo "## ${title:-$1} ($1)"
  echo
  present "$1" || return
  if [ -z "$title" ]; then
    section_counters "$1"
    return
  fi
  jq -r '.context.bench_method' "$json"
  echo
  echo "Goals: $(jq -r '.context.bench_goals' "$json")"
  echo
  echo "| Figure | Min | Median | Runs | Baseline | Baseline min | Baseline median | Ratio of medians | Goal | Met |"
  echo "|---|---:|---:|---:|---|---:|---:|---:|---|---|"
  jq -r '.benchmarks[]? | select(.run_type == "iteration") |
    ((.label // "") | split("|")) as $l |
    [ ($l[0] // .name), ($l[1] // ""), ($l[2] // ""), ($l[3] // ""), ($l[4] // ""),
      (if .error_occurred == true then .error_message else "" end),
      (.min // ""), (.median // ""), (.runs // ""), (.base_min // ""), (.base_median // ""), (.ratio // ""),
      (.met // "") ] | map(tostring) | @tsv' "$json" |
    awk -F '\t' '
      function fmt(v, unit) {
        if (v == "") return "—"
        a = v < 0 ? -v : v
        if (a >= 1000) s = sprintf("%.0f", v)
        else if (a >= 100) s = sprintf("%.1f", v)
        else if (a >= 1) s = sprintf("%.2f", v)
        else if (a == 0) s = "0"
        else s = sprintf("%.3g", v)
        return unit == "" ? s : s " " unit
      }
      {
        what = $1; unit = $2; base = $3; goal = $4; note = $5; err = $6
        if (err != "") { printf "| %s | error: %s | | | | | | | | |\n", what, err; next }
        if ($8 == "") { printf "| %s | %s | | | | | | | | |\n", what, note == "" ? "not measured" : note; next }
        met = $13 == "" ? "—" : ($13 + 0 == 1 ? "yes" : "**no**")
        if (note != "") what = what " (" note ")"
        printf "| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", what, fmt($7, unit), fmt($8, unit), $9,
          base == "" ? "—" : base, base == "" ? "—" : fmt($10, unit), base == "" ? "—" : fmt($11, unit),
          $12 == "" ? "—" : sprintf("%.3f", $12), goal == "" ? "—" : goal, met
      }'
}

# section_counters <program>: a program that states nothing of its own:
# every benchmark it ran with its time and counters.
section_counters() {
  echo "| Benchmark | Time | Counters |"
  echo "|---|---:|---|"
  jq -r '.benchmarks[]? | select(.run_type == "iteration") |
    "| \(.name) | \(if .error_occurred == true then "error: \(.error_message)" else "\(.real_time) \(.time_unit)" end) | \(
      [to_entries[] | select(.key | IN("name", "family_index", "per_family_instance_index", "run_name", "run_type",
        "repetitions", "repetition_index", "threads", "iterations", "real_time", "cpu_time", "time_unit") | not)
        | "\(.key)=\(.value)"] | join(" "))|"' "$work/$1.json"
}

# --- the report ---------------------------------------------------------

compiler=$("$(cache_value CMAKE_CXX_COMPILER)" --version 2>/dev/null | head -n 1)
library_type=$(jq -r '.context.library_build_type // empty' "$work"/*.json 2>/dev/null | head -n 1)
{
  echo "# Benchmarks"
  echo
  echo "Written by \`tools/bench_report.sh\` (\`make bench\`) from one run of every benchmark program under"
  echo "\`bench/\`. Every figure was measured in that run, and each is set beside a baseline measured in the"
  echo "same run, so that the ratios hold on another machine even where the times do not."
  echo
  echo "## Machine"
  echo
  echo "| | |"
  echo "|---|---|"
  echo "| Date | $machine_date |"
  echo "| System | \`$(uname -a)\` |"
  echo "| Processors (nproc) | $(nproc) |"
  echo "| CPU model | $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1) |"
  echo "| Load average at the start | $load_average |"
  echo "| Compiler, build type | $compiler, $(cache_value CMAKE_BUILD_TYPE) |"
  echo "| Whole run | $run_seconds s (${durations#, }) |"
  if [ "$library_type" = debug ]; then
    echo
    echo "The Google Benchmark library of this machine says it was built for debugging; it only counts the rounds"
    echo "and keeps the clock, the work it times is the door's own Release code."
  fi
  # Every program, by its source or by the figures it left.
  programs=$(for f in "$repo"/bench/*.cpp "$work"/*.json; do [ -e "$f" ] && basename "${f%.*}"; done | sort -u)
  for name in $programs; do
    echo
    section "$name"
  done
} > "$report"
echo "bench_report: wrote $report (the run took $run_seconds s)"
exit $failed
