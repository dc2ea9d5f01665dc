#!/usr/bin/env bash
# Runs every libFuzzer program of a folder for a bounded time, each on a
# scratch corpus that starts from its seeds in fuzz/corpus/<target>/, and
# sums up each run: inputs tried, coverage reached, inputs added, crash or
# not. Exits non-zero when a target crashed, naming the input it kept.
#
#   tools/run_fuzz.sh <folder of fuzz programs> <seconds per target>
#
# The scratch corpora and crash inputs stay under <folder>/work/ (never in
# the repository), so a later run goes on from what an earlier one found.
# A crash input worth keeping goes to fuzz/regressions/<target>/ by hand.
set -u

if [ $# -ne 2 ] || [ ! -d "$1" ] || ! [[ "$2" =~ ^[0-9]+$ ]]; then
  echo "usage: $0 <folder of fuzz programs> <seconds per target>" >&2
  exit 2
fi
programs=$(cd "$1" && pwd)
seconds=$2
repo=$(cd "$(dirname "$0")/.." && pwd)
work="$programs/work"

# The longest input each target is given: enough for several of the door's
# buffers (512 bytes for text files, 5000 for display files) and for whole
# records (RENEGADE.DAT and USERS.DAT need over 11000 bytes).
max_len_of() {
  case $1 in
    text_number) echo 64 ;;
    line_editor) echo 1024 ;;
    display) echo 6000 ;;
    records) echo 20000 ;;
    *) echo 4096 ;;
  esac
}

# The targets' own scratch files go to memory when it can be had (the door
# puts its lists on disk with fsync after every rewrite), under a short name,
# since the door's file names are cut to 79 characters.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  scratch=$(mktemp -d /dev/shm/morven-fuzz-run.XXXXXX)
else
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/morven-fuzz-run.XXXXXX")
fi
trap 'rm -rf "$scratch"' EXIT

# A number from the log: the value of the last line that has the key.
stat_of() { grep -a "^stat::$2:" "$1" | tail -n 1 | awk '{print $2}'; }
cov_of() { grep -a -o "$2 cov: [0-9]*" "$1" | tail -n 1 | awk '{print $NF}'; }

failed=0
found=0
for program in "$programs"/*; do
  [ -f "$program" ] && [ -x "$program" ] || continue
  name=$(basename "$program")
  found=$((found + 1))
  corpus="$work/$name/corpus"
  artifacts="$work/$name/crashes"
  log="$work/$name/last_run.log"
  mkdir -p "$corpus" "$artifacts"
  if [ -d "$repo/fuzz/corpus/$name" ]; then
    cp -n "$repo/fuzz/corpus/$name"/* "$corpus"/ 2>/dev/null
  else
    echo "$name: no seeds in fuzz/corpus/$name, starting from nothing" >&2
  fi
  rm -f "$artifacts"/*

  # libFuzzer ends by itself after max_total_time; the outer timeout only
  # guards against a run that would not.
  MORVEN_FUZZ_SCRATCH="$scratch" timeout --signal=KILL $((seconds + 120)) \
    "$program" -max_total_time="$seconds" -max_len="$(max_len_of "$name")" -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" >"$log" 2>&1
  status=$?

  runs=$(stat_of "$log" number_of_executed_units)
  added=$(stat_of "$log" new_units_added)
  start=$(cov_of "$log" INITED)
  end=$(cov_of "$log" "")
  crash=$(ls "$artifacts" 2>/dev/null | head -n 1)
  if [ $status -eq 0 ] && [ -z "$crash" ]; then
    printf '%-12s ok     runs %-9s coverage %s -> %s, %s new inputs\n' \
      "$name" "${runs:-?}" "${start:-?}" "${end:-?}" "${added:-0}"
  else
    failed=1
    printf '%-12s CRASH  runs %-9s coverage %s -> %s (exit %s)\n' \
      "$name" "${runs:-?}" "${start:-?}" "${end:-?}" "$status"
    if [ -n "$crash" ]; then
      echo "  crash input: $artifacts/$crash"
      echo "  replay:      $program $artifacts/$crash"
    fi
    echo "  log:         $log"
    grep -a -m 3 -E "broken rule|ERROR: |runtime error|the door stopped" "$log" | sed 's/^/  /'
  fi
done

if [ $found -eq 0 ]; then
  echo "no fuzz programs in $programs" >&2
  exit 2
fi
exit $failed
