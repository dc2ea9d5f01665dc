#!/usr/bin/env bash
# Builds the benchmarks in Release, runs every benchmark program of the build
# folder's bench/ once, and writes docs/BENCHMARKS.md: one table per
# benchmark, each figure set beside its baseline measured in the same run,
# the goal beside it, and the machine the run was made on.
#
#   tools/bench_report.sh [build folder]      (default: build-release)
#
# A folder without a Release configuration is configured (or configured
# again) for Release with the benchmarks on; a sanitizer or fuzz build is
# refused, since its figures would say nothing about the door. A benchmark
# that does not build or does not run gets a line saying so in the report;
# the script then ends with status 1, after writing the report.
# The helpers and sections are called through names made at run time.
# shellcheck disable=SC2317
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

# --- reading the figures --------------------------------------------------

# field <program> <benchmark> <field>: a field of the benchmark's run (the
# name before the options Google Benchmark appends); empty when missing.
field() {
  jq -r --arg n "$2" --arg f "$3" '
    [.benchmarks[]? | select(.run_type == "iteration" and (.name == $n or (.name | startswith($n + "/"))))][0]
    | if . == null then empty else (.[$f] // empty) end' "$work/$1.json" 2>/dev/null
}

# time_ms <program> <benchmark>: its time per round in milliseconds.
time_ms() {
  jq -r --arg n "$2" '
    [.benchmarks[]? | select(.run_type == "iteration" and (.name == $n or (.name | startswith($n + "/"))))][0]
    | if . == null or .error_occurred == true then empty
      else .real_time * ({"ns": 1e-6, "us": 1e-3, "ms": 1, "s": 1000}[.time_unit]) end' \
    "$work/$1.json" 2>/dev/null
}

# error <program> <benchmark>: the benchmark's error message, if it had one.
error() {
  jq -r --arg n "$2" '
    [.benchmarks[]? | select(.name == $n or (.name | startswith($n + "/")))][0]
    | if . == null then "it did not run" elif .error_occurred == true then .error_message else empty end' \
    "$work/$1.json" 2>/dev/null
}

# number <value> <decimals>: the value rounded, or n/a.
number() {
  awk -v v="$1" -v d="$2" 'BEGIN { if (v == "") print "n/a"; else printf("%." d "f", v) }'
}

# ratio <value> <baseline> [decimals]
ratio() {
  awk -v a="$1" -v b="$2" -v d="${3:-2}" 'BEGIN { if (a == "" || b == "" || b + 0 <= 0) print "n/a"; else printf("%." d "f", a / b) }'
}

# met <value> <limit>: yes when value is below limit.
met() {
  awk -v v="$1" -v l="$2" 'BEGIN { if (v == "" || l == "") print "n/a"; else if (v + 0 < l + 0) print "yes"; else print "**no**" }'
}

# within <value> <limit>: yes when value is at most limit.
within() {
  awk -v v="$1" -v l="$2" 'BEGIN { if (v == "" || l == "") print "n/a"; else if (v + 0 <= l + 0) print "yes"; else print "**no**" }'
}

# smallest / largest of the numbers given; empty ones are left out.
smallest() { printf '%s\n' "$@" | sed '/^$/d' | sort -g | head -n 1; }
largest() { printf '%s\n' "$@" | sed '/^$/d' | sort -g | tail -n 1; }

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

# --- the sections -------------------------------------------------------

# Each section_<program> writes the part of the report for one benchmark
# program; they are called by the program's name.

section_idle_wait() {
  echo "## Idle processor use of the platform's wait (idle_wait)"
  echo
  echo "A child process on a socket pair turns the key wait's idle loop (date, time, the console's key test"
  echo "with its sleep, the link's status) for 10 s; its processor time from wait4() against the wall time."
  echo
  present idle_wait || return
  local e
  e=$(error idle_wait BM_IdleKeyWait)
  if [ -n "$e" ]; then echo "No figures: $e."; return; fi
  local cpu wall percent
  cpu=$(field idle_wait BM_IdleKeyWait cpu_seconds)
  wall=$(awk -v t="$(time_ms idle_wait BM_IdleKeyWait)" 'BEGIN { print t / 1000 }')
  percent=$(awk -v c="$cpu" -v w="$wall" 'BEGIN { if (c != "" && w > 0) print 100 * c / w }')
  echo "| Measure | Processor time | Wall time (baseline) | Ratio | Goal | Met |"
  echo "|---|---:|---:|---:|---|---|"
  echo "| Idle turns for 10 s | $(number "$(awk -v c="$cpu" 'BEGIN { if (c != "") print c * 1000 }')" 1) ms" \
       "| $(number "$wall" 2) s | $(number "$percent" 3) % | below 1 % | $(met "$percent" 1) |"
}

section_key_wait() {
  echo "## The key wait while nobody types, and the key that ends it (key_wait)"
  echo
  echo "A child process runs a door session for a remote caller (the Linux FOSSIL driver, stdio transport on a"
  echo "socket pair, no sysop's screen) and calls WaitKey with an hour left; the caller types nothing for 10 s,"
  echo "then one key. The child reads its own processor time (getrusage) and the clock just before WaitKey and"
  echo "just after it returns. The key's time runs from the caller's write to the echo the child sends of it."
  echo
  present key_wait || return
  local e
  e=$(error key_wait BM_KeyWaitIdle)
  if [ -n "$e" ]; then echo "No figures: $e."; return; fi
  local cpu wait percent process key slice
  cpu=$(field key_wait BM_KeyWaitIdle cpu_ms)
  wait=$(field key_wait BM_KeyWaitIdle wait_s)
  percent=$(awk -v c="$cpu" -v w="$wait" 'BEGIN { print c / (10 * w) }')
  process=$(field key_wait BM_KeyWaitIdle process_cpu_percent)
  key=$(field key_wait BM_KeyWaitIdle key_to_echo_ms)
  slice=$(field key_wait BM_KeyWaitIdle slice_ms)
  echo "| Measure | Figure | Baseline | Ratio | Goal | Met |"
  echo "|---|---:|---:|---:|---|---|"
  echo "| WaitKey's processor time while nobody types | $(number "$cpu" 1) ms | $(number "$wait" 2) s wall time" \
       "| $(number "$percent" 3) % | below 1 % | $(met "$percent" 1) |"
  echo "| The whole child process (start, link pause, wait, end) | $(number "$process" 3) % of its wall time | — | — | — | — |"
  echo "| The key after the wait, key to echo | $(number "$key" 3) ms | $(number "$slice" 0) ms idle slice" \
       "| $(ratio "$key" "$slice" 3) | well below one slice | $(met "$key" "$slice") |"
}

section_echo_latency() {
  echo "## From the caller's key to its echo on the link (echo_latency)"
  echo
  echo "The caller writes one key on a socket pair and waits for the echoed byte, 1,000 keys in a row after 20"
  echo "unmeasured ones. Baseline: a child that reads a byte and writes it back (plain echo), in the same run."
  echo "The door runs for a remote caller in a child process: WaitKey with WriteText of each key, and the line"
  echo "editor InputLine (a CR after every 50 keys, unmeasured)."
  echo
  present echo_latency || return
  local base_median base_p99 slice
  base_median=$(field echo_latency plain_echo median_us)
  base_p99=$(field echo_latency plain_echo p99_us)
  slice=$(field echo_latency wait_key slice_us)
  if [ -n "$(error echo_latency plain_echo)" ]; then
    echo "No baseline: the plain echo failed ($(error echo_latency plain_echo))."
    return
  fi
  echo "| Echo by | Median | Plain echo median | Ratio | 99th percentile | Plain echo 99th | Ratio | Goal | Met |"
  echo "|---|---:|---:|---:|---:|---:|---:|---|---|"
  local kind label e median p99
  for kind in wait_key input_line; do
    case $kind in wait_key) label="WaitKey + WriteText" ;; input_line) label="InputLine" ;; esac
    e=$(error echo_latency "$kind")
    if [ -n "$e" ]; then
      echo "| $label | no figures: $e | | | | | | | |"
      continue
    fi
    median=$(field echo_latency "$kind" median_us)
    p99=$(field echo_latency "$kind" p99_us)
    echo "| $label | $(number "$median" 1) µs | $(number "$base_median" 1) µs | $(ratio "$median" "$base_median")" \
         "| $(number "$p99" 1) µs | $(number "$base_p99" 1) µs | $(ratio "$p99" "$base_p99")" \
         "| 99th percentile below one idle slice ($(number "$(awk -v s="$slice" 'BEGIN { print s / 1000 }')" 0) ms) | $(met "$p99" "$slice") |"
  done
}

section_id_lists() {
  echo "## ID lists: consume and merge against grep and cat (id_lists)"
  echo
  echo "A consume of the list's last ID (two passes and a rewrite, put on disk) beside"
  echo "\`grep -vxF ID list > new && sync new\`; a merge of as many delivered entries beside"
  echo "\`cat delivered >> list && sync list\`; the same files in the same run. Each operation runs in a child"
  echo "process of its own; peak memory is that child's peak resident set (for the shell lines, the largest of"
  echo "the shell and its commands)."
  echo
  present id_lists || return
  echo "| Entries | Consume | grep line | Ratio | Merge | cat line | Ratio | Peak memory consume / grep | Peak memory merge / cat |"
  echo "|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
  local entries consume grep merge cat pc pg pm pa sizes=0 last_ratio="" least="" most="" worst_consume="" worst_merge=""
  for entries in 10000 100000 1000000 10000000; do
    if [ -z "$(field id_lists "consume/$entries" name)" ]; then
      echo "| $entries | left out in this run (see the program's message: free disk space) | | | | | | | |"
      continue
    fi
    consume=$(time_ms id_lists "consume/$entries")
    grep=$(time_ms id_lists "grep_line/$entries")
    merge=$(time_ms id_lists "merge/$entries")
    cat=$(time_ms id_lists "cat_line/$entries")
    pc=$(field id_lists "consume/$entries" peak_rss_kB)
    pg=$(field id_lists "grep_line/$entries" peak_rss_kB)
    pm=$(field id_lists "merge/$entries" peak_rss_kB)
    pa=$(field id_lists "cat_line/$entries" peak_rss_kB)
    echo "| $entries | $(number "$consume" 2) ms | $(number "$grep" 2) ms | $(ratio "$consume" "$grep")" \
         "| $(number "$merge" 2) ms | $(number "$cat" 2) ms | $(ratio "$merge" "$cat")" \
         "| $(number "$pc" 0) / $(number "$pg" 0) kB | $(number "$pm" 0) / $(number "$pa" 0) kB |"
    sizes=$((sizes + 1))
    least=$(smallest "$least" "$pc" "$pm")
    most=$(largest "$most" "$pc" "$pm")
    [ "$entries" = 10000000 ] && last_ratio=$(ratio "$consume" "$grep")
    worst_consume=$(largest "$worst_consume" "$(ratio "$consume" "$grep")")
    case $entries in 1000000 | 10000000) worst_merge=$(largest "$worst_merge" "$(ratio "$merge" "$cat")") ;; esac
  done
  echo
  echo "| Goal | Figure | Met |"
  echo "|---|---:|---|"
  if [ -n "$last_ratio" ]; then
    echo "| Consume of 10^7 entries at most the grep line's time | $last_ratio | $(within "$last_ratio" 1) |"
  else
    echo "| Consume of 10^7 entries at most the grep line's time | not measured in this run | n/a |"
  fi
  echo "| Consume at most the grep line's time at every size (the largest ratio) | $(number "$worst_consume" 2)" \
       "| $(within "$worst_consume" 1) |"
  echo "| Merge of 10^6 and 10^7 entries within 1.5 times the cat line (the larger ratio) | $(number "$worst_merge" 2)" \
       "| $(within "$worst_merge" 1.5) |"
  if [ "$sizes" -gt 1 ]; then
    echo "| Memory flat, the same few MB at every size (the largest peak of consume and merge within 1.5" \
         "times the smallest) | $least to $most kB, $(ratio "$most" "$least") | $(within "$(ratio "$most" "$least")" 1.5) |"
  fi
}

section_many_nodes() {
  echo "## Many nodes at once on one list (many_nodes)"
  echo
  echo "64 copies of the built door, each a process of its own, on one ACTIVE10.DAT of 10^6 IDs; every caller"
  echo "presses Enter at once, and a node's wait runs from its Enter to the last bytes of its result screen."
  echo "Baseline: one node alone consuming one ID, timed the same way. Min and median over 5 rounds."
  echo
  present many_nodes || return
  echo "| Work | Nodes | Longest wait min / median | Median wait min / median | Longest wait over one consume |"
  echo "|---|---:|---:|---:|---:|"
  local part
  for part in unknown_ids consumes one_consume; do
    echo "| $part | $(number "$(field many_nodes "$part" nodes)" 0)" \
         "| $(number "$(field many_nodes "$part" longest_min_ms)" 1) / $(number "$(field many_nodes "$part" longest_median_ms)" 1) ms" \
         "| $(number "$(field many_nodes "$part" median_min_ms)" 1) / $(number "$(field many_nodes "$part" median_median_ms)" 1) ms" \
         "| $(number "$(field many_nodes "$part" x_one_consume)" 2) |"
  done
}

section_display_file() {
  echo "## Display of a 1 MB and a 10 MB ANSI file against cat (display_file)"
  echo
  echo "The built door, started for a remote caller on a socket pair with no sysop's screen, shows the file"
  echo "as its title screen; \`cat\` of the same file writes into a socket pair of its own. Both are timed"
  echo "by the same reader from the file's first byte to its last at the caller, each run a fresh process;"
  echo "min and median over the runs. The local caller's figure is the same display in the benchmark's"
  echo "process with the local screen alone."
  echo
  present display_file || return
  local size e door_min door_med cat_min cat_med local_min local_med runs
  echo "| File | Door min / median | cat min / median | Ratio (min / median) | Local caller min / median | Runs | Goal | Met |"
  echo "|---|---:|---:|---:|---:|---:|---|---|"
  for size in 1 10; do
    e=$(error display_file "door_to_caller/$size")
    [ -z "$e" ] && e=$(error display_file "cat_to_socket/$size")
    if [ -n "$e" ]; then echo "| $size MB | no figures: $e | | | | | | |"; continue; fi
    door_min=$(field display_file "door_to_caller/$size" min_ms)
    door_med=$(field display_file "door_to_caller/$size" median_ms)
    cat_min=$(field display_file "cat_to_socket/$size" min_ms)
    cat_med=$(field display_file "cat_to_socket/$size" median_ms)
    local_min=$(field display_file "local_caller/$size" min_ms)
    local_med=$(field display_file "local_caller/$size" median_ms)
    runs=$(field display_file "door_to_caller/$size" runs)
    echo "| $size MB | $(number "$door_min" 2) / $(number "$door_med" 2) ms | $(number "$cat_min" 2) / $(number "$cat_med" 2) ms" \
         "| $(ratio "$door_min" "$cat_min") / $(ratio "$door_med" "$cat_med")" \
         "| $(number "$local_min" 2) / $(number "$local_med" 2) ms | $(number "$runs" 0)" \
         "| within 2 times cat | $(within "$(ratio "$door_med" "$cat_med")" 2) |"
  done
}

section_startup() {
  echo "## Start-up to the title screen (startup)"
  echo
  echo "The built door started on a demo BBS for a remote caller (current directory the door's, the caller on"
  echo "a socket pair as standard input and output, DOS_DRIVE_C set, no sysop's screen, argument"
  echo "\`C:\\DOORS\\MORVEN\`), timed until the last bytes of TITLE.ANS reach the caller; 20 rounds. Baseline:"
  echo "fork, exec and wait of \`/bin/true\`, 200 rounds, in the same run."
  echo
  echo "For a remote caller the link start waits 1000 ms after the FOSSIL driver is initialised, on purpose;"
  echo "that pause is subtracted from the measured time to give the door's own start-up, which is what is"
  echo "set against /bin/true."
  echo
  present startup || return
  local e
  e=$(error startup door_to_title)
  if [ -n "$e" ]; then echo "No figures: $e."; return; fi
  local total less pause median true_ms
  total=$(field startup door_to_title to_title_ms)
  less=$(field startup door_to_title less_pause_ms)
  pause=$(field startup door_to_title link_pause_ms)
  median=$(field startup door_to_title median_ms)
  true_ms=$(time_ms startup true_start)
  echo "| Measure | Door | /bin/true | Ratio | Goal |"
  echo "|---|---:|---:|---:|---|"
  echo "| Start to the title's last byte, measured (mean; median $(number "$median" 2) ms) | $(number "$total" 2) ms | — | — | — |"
  echo "| Of that, the link's designed pause | $(number "$pause" 0) ms | — | — | — |"
  echo "| The door's own start-up (measured less the pause) | $(number "$less" 2) ms | $(number "$true_ms" 3) ms" \
       "| $(ratio "$less" "$true_ms" 1) | none set; shown beside /bin/true |"
}

# A program this script has no table of its own for: every benchmark it ran
# with its time and counters.
section_other() {
  echo "## $1"
  echo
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
known="idle_wait key_wait echo_latency id_lists many_nodes display_file startup"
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
  for name in $known; do
    echo
    "section_$name"
  done
  # Every other program, by its source or by the figures it left.
  others=$(for f in "$repo"/bench/*.cpp "$work"/*.json; do [ -e "$f" ] && basename "${f%.*}"; done | sort -u)
  for name in $others; do
    case " $known " in *" $name "*) continue ;; esac
    echo
    if [ -s "$work/$name.json" ]; then
      section_other "$name"
    else
      echo "## $name"
      echo
      present "$name"
    fi
  done
} > "$report"
echo "bench_report: wrote $report (the run took $run_seconds s)"
exit $failed
