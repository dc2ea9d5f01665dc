#!/usr/bin/env bash
# Lists the tests of the last ctest run in a build folder that did not run,
# each with the reason it gave (a client package that could not be had, say).
# Prints nothing when every test ran. Usage: tools/skipped_tests.sh <build>
set -euo pipefail
log="${1:-build}/Testing/Temporary/LastTest.log"
[ -f "$log" ] || exit 0
awk '
  / Testing: / { test = $0; sub(/^[0-9]+\/[0-9]+ Testing: /, "", test); reason = ""; next }
  /: Skipped$/ { getline reason; next }
  /^Skip regular expression found in output/ {
    skipped[++count] = test (reason == "" ? "" : ": " reason)
  }
  END {
    if (count == 0) exit
    printf "\n%d test(s) did not run:\n", count
    for (i = 1; i <= count; ++i) print "  " skipped[i]
  }
' "$log"
