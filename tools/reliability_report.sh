#!/bin/sh
# The reliability report: builds the door and its reliability tests, runs
# the full sweeps (every file call of a whole run failing with each of four
# DOS errors for each kind of ID, hang-ups at every prompt and through a
# large title screen, stop signals at key waits and at random moments of a
# run on lists of 10^5 IDs, the door killed at every file-changing call of
# whole redemptions and the disk a power cut at every fsync would leave,
# the door's recovery itself killed at each of its calls, hostile journals,
# failed writes, fsyncs and renames through strace, the same caller on two
# nodes with one killed, the caller's record changed after a kill, links
# and odd files at the door's own names, and door nodes on two machines
# sharing one tree over GlusterFS, which needs root, /dev/fuse and
# glusterfs-server) and writes the figures to
# docs/RELIABILITY.md. It then runs the reduced forms of the field sweeps,
# as make test runs them, for their times in make test.
#
#   tools/reliability_report.sh            build in build-reliability
#   BUILD=dir JOBS=n tools/reliability_report.sh
#
# The tests write their figures as lines of '|'-separated fields to the file
# named by MORVEN_RELIABILITY_FIGURES; this script turns them into tables.
# It ends with the test program's status, after writing the report.
set -u
# Every sweep is run whole here, whatever shard of a sweep the caller's
# environment names (MORVEN_RELIABILITY_SHARD, which ctest sets for the
# shards of tests/CMakeLists.txt).
unset MORVEN_RELIABILITY_SHARD

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$repo/build-reliability}
jobs=${JOBS:-2}
report=$repo/docs/RELIABILITY.md
work=$(mktemp -d /tmp/morven_reliability_report_XXXXXX)
trap 'rm -rf "$work"' EXIT

echo "Building in $build ..."
if ! { cmake -S "$repo" -B "$build" -DMORVEN_BENCHMARKS=OFF > "$work/build.log" 2>&1 &&
       cmake --build "$build" -j "$jobs" --target reliability_tests morven >> "$work/build.log" 2>&1; }; then
  cat "$work/build.log"
  echo "The build failed; no report written." >&2
  exit 1
fi

echo "Running the full sweeps (a few minutes) ..."
started=$(date +%s)
MORVEN_RELIABILITY_SWEEP=full MORVEN_RELIABILITY_FIGURES="$work/figures" \
  "$build/tests/reliability_tests" > "$work/tests.log" 2>&1
status=$?
ended=$(date +%s)
seconds=$((ended - started))
touch "$work/figures"

# The field sweeps as make test runs them, for their times there: only
# their time lines are taken.
field='RecoveryKills.*:HostileJournals.*:FailedCalls.*:SameCallerKills.*:RecordChanges.*:OddOwnNames.*:SharedTree.*'
echo "Running the reduced field sweeps, as make test runs them ..."
MORVEN_RELIABILITY_FIGURES="$work/reduced" "$build/tests/reliability_tests" --gtest_filter="$field" \
  > "$work/reduced.log" 2>&1
reduced_status=$?
touch "$work/reduced"
grep '^time|' "$work/reduced" > "$work/reduced_times"
if [ "$status" -eq 0 ] && [ "$reduced_status" -ne 0 ]; then
  status=$reduced_status
  cat "$work/reduced.log" >> "$work/tests.log"
fi

passed=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests*\.$/\1/p' "$work/tests.log" | tail -n 1)
failed=$(grep -c '^\[  FAILED  \] [A-Za-z].*)$' "$work/tests.log")
skipped=$(grep '^\[  SKIPPED \] [A-Za-z][A-Za-z]*\.[A-Za-z]*$' "$work/tests.log" | sed 's/^\[  SKIPPED \] //' | sort -u)

mkdir -p "$repo/docs"
{
  echo "# Reliability"
  echo
  echo "Written by \`tools/reliability_report.sh\`, which builds the door and \`reliability_tests\`"
  echo "(tests/reliability/) and runs them with \`MORVEN_RELIABILITY_SWEEP=full\`. \`make test\` runs the"
  echo "same tests with reduced sweeps."
  echo
  echo "- Date: $(date -u '+%Y-%m-%d %H:%M UTC')"
  echo "- Machine: \`$(uname -srmo)\`, $(nproc) processors"
  compiler=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt" | head -n 1)
  build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt" | head -n 1)
  echo "- Compiler: $("${compiler:-c++}" --version | head -n 1), build type ${build_type:-RelWithDebInfo, the default}"
  echo "- Time of the full sweeps: ${seconds} s"
  if [ "$status" -eq 0 ]; then
    echo "- Test program: passed (${passed:-0} tests passed)"
  else
    echo "- Test program: **FAILED** (status $status, $failed tests failed); see the failures below"
  fi
  echo

  awk -F'|' '
    function row(a, b, c, d, e, f, g, h, i, j) {
      printf "| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", a, b, c, d, e, f, g, h, i, j
    }
    $1 == "sweep" {
      sweeps[++ns] = $0
      runs += $5; injected += $6; unknown += $10; known += $11
      if (!($3 in byError)) errorOrder[++ne] = $3
      if (!($2 in byKind)) kindOrder[++nk] = $2
      byError[$3] += $6; byKind[$2] += $6
    }
    $1 == "breach" { key = $6 "|" $5 "|" $7; if (!(key in breach)) order[++nb] = key; breach[key]++ }
    $1 == "double" { dkey = $4; if (!(dkey in dbl)) dorder[++nd] = dkey; dbl[dkey]++ }
    $1 == "hangup" { hang[++nh] = $0; if ($3 == "held") hangHeld++ }
    $1 == "signal" {
      sig[++nsig] = $0; if ($5 == "held") sigHeld++
      skey = $2 "|" ($4 == "-" ? $3 : "random moment in " $3) "|" $6
      if (!(skey in sigCount)) sorder[++nso] = skey
      sigCount[skey]++; if ($5 != "held") sigBroken[skey]++
      if ($7 != "-" && $7 != "") { openKey = $7; sub(/^MORVEN$/, "the door directory (a commit)", openKey); opened[openKey]++; if (!(openKey in oseen)) { oseen[openKey] = 1; oorder[++no] = openKey } }
      if ($8 != "-") seed = $8
    }
    $1 == "crashrun" { crun[++ncr] = $2; ccalls[$2] = $3; csyncs[$2] = $4 }
    $1 == "crash" {
      ckey = $2 "|" $3
      ccuts[ckey]++; cruns[ckey] += $8
      if ($6 != "held") {
        cbroken[ckey]++
        cfail[++ncf] = $0
      }
      if ($3 == "kill") { killCuts++; killRuns += $8; if ($6 != "held") killBroken++ }
      else { powerCuts++; powerRuns += $8; if ($6 != "held") powerBroken++ }
    }
    $1 == "time" {
      if (!($2 in tseen)) { tseen[$2] = 1; torder[++nt] = $2 }
      tcases[$2 "|" $3] = $4; truns[$2 "|" $3] = $5; tsec[$2 "|" $3] = $6
    }
    $1 == "recoverystate" { rstate[++nrs] = $0 }
    $1 == "recoverykill" {
      rkey = $2 "|" $3
      rkCuts[rkey]++; rkRuns[rkey] += $8; rkAllCuts++; rkAllRuns += $8
      if ($6 != "held") { rkBroken[rkey]++; rkAllBroken++; rkFail[++nrkf] = $0 }
    }
    $1 == "hostile" {
      hkey = $3 "|" $5
      if (!(hkey in hCases)) horder[++nho] = hkey
      hCases[hkey]++; hAll++
      skey = hkey "|" $6
      if (!(skey in hShown)) hShownList[hkey] = hShownList[hkey] (hShownList[hkey] == "" ? "" : "\t") $6
      hShown[skey]++
      if (!($2 in hSource)) hsorder[++nhs] = $2
      hSource[$2]++
      if ($7 != "held") { hBroken[hkey]++; hAllBroken++; hSourceBroken[$2]++; if (nhf < 40) hFail[++nhf] = $0 }
    }
    $1 == "failedcount" {
      fkey = $2 "|" $3
      if (!(fkey in fcSeen)) { fcSeen[fkey] = 1; fcorder[++nfc] = fkey }
      fcCount[fkey "|" $4] = $5
    }
    $1 == "failedcall" {
      fkey = $2 "|" $3 "|" $5
      if (!(fkey in fPoints)) forder[++nfo] = fkey
      fPoints[fkey]++; fAll++; fAllRuns += $13
      if ($7 == "yes") fInjected[fkey]++
      if ($8 == "the problem line") fProblem[fkey]++
      if ($9 == "yes") fUpgraded[fkey]++
      if ($10 == "yes") fJournal[fkey]++
      fRuns[fkey] += $13
      if ($11 != "held") { fBroken[fkey]++; fAllBroken++; fFail[++nff] = $0 }
    }
    $1 == "samecaller" {
      same[++nsc] = $0; scRuns += $9
      if ($7 != "held") scBroken++
    }
    $1 == "recordchange" {
      ckey2 = $2 "|" $3
      if (!(ckey2 in rcPoints)) rcorder[++nrc] = ckey2
      rcPoints[ckey2]++; rcAll++; rcAllRuns += $9; rcRuns[ckey2] += $9
      if ($6 == "yes") rcReached[ckey2]++
      if ($7 != "held") { rcBroken[ckey2]++; rcAllBroken++; rcFail[++nrcf] = $0 }
    }
    $1 == "sharedround" {
      if (!($2 in stSeen)) { stSeen[$2] = 1; stModes[++nstm] = $2 }
      stRounds[$2]++; stStarts[$2] += $5; stKilled[$2] += $6; stGranted[$2] += $7; stAllRuns += $5
      if ($8 != "held") stBroken[$2]++
      if ($2 != "default" && $8 != "held") stAssertedBroken++
    }
    $1 == "sharedbreach" {
      bkey = $2 "|" $4
      if (!($4 in stBreachSeen)) { stBreachSeen[$4] = 1; stBreaches[++nstb] = $4 }
      stBreach[bkey] += $5
    }
    $1 == "sharedcaller" {
      pkey = $2 "|" $6 "|" $5
      if (!(pkey in scSeen)) { scSeen[pkey] = 1; scorder[++nscp] = pkey }
      scRounds[pkey]++
      if ($7 == "2") scTwo[pkey]++
      if ($7 == "1") scOne[pkey]++
      if ($8 != "held") scPairBroken[pkey]++
    }
    $1 == "sharedkill" {
      kkey = $2 "|" $4
      if (!($4 in stKillSeen)) { stKillSeen[$4] = 1; stKills[++nstk] = $4 }
      stKillPlanned[kkey]++
      if ($6 == "yes") stKillMade[kkey]++
      if ($7 != "-") stKillOpen[kkey]++
      if ($8 == "yes") stKillUpgraded[kkey]++
    }
    $1 == "oddname" {
      okey = $2 "|" $3
      if (!(okey in oSeen)) { oSeen[okey] = 1; oorder2[++noo] = okey }
      oShown[okey "|" $4] = $5; oAll++
      if ($6 != "held") { oBroken[okey]++; oAllBroken++ }
    }
    END {
      print "## Summary"
      print ""
      print "| Sweep | Runs | Faults or events | Invariants broken |"
      print "|---|---|---|---|"
      printf "| File-fault injection over whole runs | %d | %d file calls failed | %d new, %d from the open faults below |\n", runs, injected, unknown, known
      printf "| Hang-ups | %d | %d hang-up points | %d |\n", nh, nh, nh - hangHeld
      printf "| Stop signals | %d | %d signals sent | %d |\n", nsig, nsig, nsig - sigHeld
      printf "| Kills at each file-changing call | %d | %d kill points | %d |\n", killRuns, killCuts, killBroken
      printf "| Power cuts at each fsync | %d | %d power-cut points | %d |\n", powerRuns, powerCuts, powerBroken
      printf "| A recovery killed at each of its calls | %d | %d kill points | %d |\n", rkAllRuns, rkAllCuts, rkAllBroken
      printf "| Hostile journals | %d | %d damaged journals or links | %d |\n", hAll, hAll, hAllBroken
      printf "| Failed writes, fsyncs and renames (strace) | %d | %d calls failed | %d |\n", fAllRuns, fAll, fAllBroken
      printf "| The same caller on two nodes, one killed | %d | %d kill points | %d |\n", scRuns, nsc, scBroken
      printf "| The caller'"'"'s record changed after a kill | %d | %d kill points | %d |\n", rcAllRuns, rcAll, rcAllBroken
      printf "| Links and odd files at the door'"'"'s own names | %d | %d odd names | %d |\n", oAll, oAll, oAllBroken
      if (nstm > 0) printf "| Nodes on two machines sharing one tree (GlusterFS) | %d | %d rounds | %d (default mounts, not asserted: %d) |\n", stAllRuns, stRounds["caches-off"] + stRounds["direct-io"] + stRounds["default"], stAssertedBroken, stBroken["default"]
      print ""
      print "Invariants checked after every run: the door ended by itself within its bound with exit code 0"
      print "(file-fault runs: through the closing lines, \"MORVEN Version 1.2\" received by the caller; a fault"
      print "while DOOR.SYS is read ends before the door session, with the drop file message and code 0 or with"
      print "the error number, and changes nothing); every ID stands in its list (or in the list'"'"'s backup"
      print "while one is left: the backup is then the complete old list) or in its delivered list, or it was"
      print "granted with the upgrade written and stands in neither; an ID that stands in both is counted"
      print "below; no entry appears that was not there; USERS.DAT is"
      print "byte for byte as it was, or as it was with the caller'"'"'s record wholly upgraded to the level of the"
      print "ID'"'"'s kind; ZUNA_LOG.TXT keeps its earlier lines and gains at most the one line of the ID looked"
      print "up; DOOR.SYS, MORVEN.DAT, RENEGADE.DAT and the screens are unchanged and no stray file appears."
      print ""
      print "## File-fault injection"
      print ""
      print "Each sweep makes a clean run, counts its file calls, then makes one run per call with that call"
      print "failing, each on a fresh BBS, through the file-service stand-in, with the caller on a scripted"
      print "link and the clock at 10 March 2024."
      print ""
      row("ID", "Error", "Calls in a clean run", "Runs", "Faults injected", "Ended upgraded", "Backup left", "An ID in list and delivered file", "Broken: new", "Broken: open faults")
      print "|---|---|---|---|---|---|---|---|---|---|"
      for (i = 1; i <= ns; ++i) {
        split(sweeps[i], f, "|")
        row(f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9], f[10], f[11])
      }
      print ""
      print "Faults injected by error:"
      for (i = 1; i <= ne; ++i) printf "- %s: %d\n", errorOrder[i], byError[errorOrder[i]]
      print ""
      print "Faults injected by kind of ID:"
      for (i = 1; i <= nk; ++i) printf "- %s ID: %d\n", kindOrder[i], byKind[kindOrder[i]]
      print ""
      if (nd > 0) {
        print "Runs after which an ID stood both in its list and in its delivered list, by failed call (a merge"
        print "stopped after the list was written and before the delivered list was deleted; the next run merges"
        print "it again and one consume removes every copy, so the ID stays redeemable once):"
        print ""
        for (i = 1; i <= nd; ++i) printf "- %s: %d runs\n", dorder[i], dbl[dorder[i]]
        print ""
      }
      print "### Broken invariants"
      print ""
      if (nb == 0) {
        print "None."
      } else {
        print "| Open fault | Failed call | What broke | Runs |"
        print "|---|---|---|---|"
        for (i = 1; i <= nb; ++i) {
          split(order[i], f, "|")
          printf "| %s | %s | %s | %d |\n", f[1], f[2], f[3], breach[order[i]]
        }
      }
      print ""
      print "## Hang-ups"
      print ""
      print "The door program itself, its COM1 on a socket pair (`FOSSIL_COM1=stdio`), headless console; the"
      print "caller closes the link at the point named. Bound: 10 s from the hang-up to the end."
      print ""
      print "| Hang-up at | Invariants | End |"
      print "|---|---|---|"
      for (i = 1; i <= nh; ++i) {
        split(hang[i], f, "|")
        printf "| %s | %s | %s |\n", f[2], f[3], f[4]
      }
      print ""
      print "## Stop signals"
      print ""
      print "The door program as above. Signals at a key wait on the small BBS, and at random moments (seed " seed ")"
      print "of runs on lists of 10^5 IDs each (ACTIVE10.DAT, ACTIVE25.DAT, ZUNA10.TXT, ZUNA25.TXT): over"
      print "the whole run with the keys typed ahead, from the start of the merge, and from the start of the"
      print "lookup. Bound: 10 s from the signal to the end."
      print ""
      print "| Signal | When | Outcome | Runs | Invariants broken |"
      print "|---|---|---|---|---|"
      for (i = 1; i <= nso; ++i) {
        split(sorder[i], f, "|")
        printf "| %s | %s | %s | %d | %d |\n", f[1], f[2], f[3], sigCount[sorder[i]], sigBroken[sorder[i]] + 0
      }
      print ""
      if (no > 0) {
        print "Files the door had open when the signal arrived (from /proc), where it met the file work:"
        print ""
        for (i = 1; i <= no; ++i) printf "- %s: %d\n", oorder[i], opened[oorder[i]]
        print ""
      }
      print "## Kills and power cuts"
      print ""
      print "The door program as above, preloaded with a shim (tests/reliability/shim) that counts every"
      print "call by which it changes a regular file of the BBS (each write, pwrite, writev, pwritev, fallocate,"
      print "creating or emptying open, rename, link, unlink, truncate, fsync and fdatasync, folder fsyncs"
      print "included) and ends it with SIGKILL before the call of a given number. A clean run of each"
      print "redemption gives its kill points; the run is then killed at each in turn, on a fresh BBS. For a"
      print "power cut the shim keeps, in the clean run, a copy of each file at each of its fsyncs and of each"
      print "folder'"'"'s entries at each folder fsync; at each fsync the BBS is rebuilt as durable storage"
      print "would hold it then. After each cut the door is started again with the caller typing the same"
      print "ID until it was granted and then found INVALID (at most 3 runs); runs counted below include"
      print "the killed one."
      print ""
      print "What the power-cut picture assumes: a file'"'"'s bytes reach the disk only at its fsync (or"
      print "fdatasync), wholly, and are as at the start of the run (empty for a file made in the run) until"
      print "then; a folder'"'"'s entries (creates, renames, deletes) reach the disk only at that folder'"'"'s fsync,"
      print "all together; nothing else is reordered. Its limits: no torn or partly written pages, no unsynced"
      print "write that reaches the disk early (real file systems may write some sooner, which this does not"
      print "try), no file-system metadata beyond names and bytes, one disk for the whole BBS."
      print ""
      print "Invariants after the runs that follow a cut: each ran to its result and ended with code 0; the"
      print "ID was granted exactly once (before the cut with its upgrade on disk, or by the first run after"
      print "it), and found INVALID after that; USERS.DAT at every point as it was or with the caller'"'"'s"
      print "record wholly upgraded once; the log only grew, and a grant after the cut has its VALID line;"
      print "every other ID stands exactly once, in the list of its kind; no entry that was never delivered;"
      print "no list backup (ACTIVEnn.BAK), delivered list or stray file remains (the door'"'"'s own redemption"
      print "records, ACTIVEnn.* of other extensions, and a kept ZUNAnn.EOF may); the files the door only"
      print "reads are unchanged."
      print ""
      print "| Run | Calls in a clean run | Of them fsyncs | Kill points | Runs | Broken | Power-cut points | Runs | Broken |"
      print "|---|---|---|---|---|---|---|---|---|"
      for (i = 1; i <= ncr; ++i) {
        n = crun[i]; k = n "|kill"; pw = n "|power"
        printf "| %s | %d | %d | %d | %d | %d | %d | %d | %d |\n", n, ccalls[n], csyncs[n], ccuts[k], cruns[k], cbroken[k], ccuts[pw], cruns[pw], cbroken[pw]
      }
      print ""
      if (ncf > 0) {
        print "Cuts after which an invariant broke:"
        print ""
        print "| Run | Cut | Call | Invariants broken |"
        print "|---|---|---|---|"
        for (i = 1; i <= ncf; ++i) {
          split(cfail[i], f, "|")
          printf "| %s | %s %s | %s | %s |\n", f[2], (f[3] == "kill" ? "kill at call" : "power cut after call"), f[4], f[5], (f[6] == "NOT MADE" ? "the cut could not be made" : f[7])
        }
        print ""
      }

      print "## A recovery killed"
      print ""
      print "Journals of every stage, each left by real runs of the door killed by strace (`-e inject=<call>:signal=KILL`)"
      print "just past the point named; the Returning and Spending journals by the next start of the Taken and of"
      print "the written Upgrading journal, killed at the fsync of the decision it wrote into the journal. The next"
      print "start of each is recorded once under the shim; then, on a fresh BBS given the same files, that start"
      print "is killed at each of its file-changing calls up to the delete of the old journal (and the folder'"'"'s"
      print "fsync after it), and the door is run on with the caller typing the same ID until it is granted and"
      print "found INVALID. The invariants are those of the kills above, with the state after the second kill as"
      print "the cut: so a RETURNED or SPENT line written twice breaks the log rules."
      print ""
      print "| List | Journal | Made by | Calls of the next start | Kill points | Runs | Broken |"
      print "|---|---|---|---|---|---|---|"
      for (i = 1; i <= nrs; ++i) {
        split(rstate[i], f, "|")
        rkey = f[2] "|" f[3]
        printf "| %s | %s | %s | %d | %d | %d | %d |\n", f[2], f[3], f[4], f[5], rkCuts[rkey], rkRuns[rkey], rkBroken[rkey]
      }
      print ""
      if (nrkf > 0) {
        print "| List | Journal | Kill at call | Call | Invariants broken |"
        print "|---|---|---|---|---|"
        for (i = 1; i <= nrkf; ++i) { split(rkFail[i], f, "|"); printf "| %s | %s | %s | %s | %s |\n", f[2], f[3], f[4], f[5], f[7] }
        print ""
      }

      print "## Hostile journals"
      print ""
      print "The sound journals of the $10 list above, damaged on a fresh BBS that holds the rest of what the kill"
      print "left: a byte flipped (every bit of it), cut short, one byte too long, the $25 list'"'"'s journal (from"
      print "a $25 redemption killed at Taken) in its place, a FIFO, a directory, a symbolic link to the sound"
      print "journal moved outside the BBS tree and one to nowhere outside. One run of the door per case, the"
      print "caller typing an ID of the journal'"'"'s own list (the one it took, or for a merge one the list holds),"
      print "one of the $25 list, or one of no list. Invariants: the run ends with code 0 and reports no file"
      print "error without its place; a damaged journal is never acted on (ACTIVE10.DAT, ACTIVE10.BAK,"
      print "ZUNA10.TXT, the journal'"'"'s bytes or kind of file, and USERS.DAT but for the $25 grant, all as they"
      print "were, no RETURNED or SPENT line), the sysop is told the journal'"'"'s Linux path, an ID of its list gets"
      print "the problem line with nothing spent, an ID of no list INVALID, a $25 ID its grant; a link is removed"
      print "and reported, its target is unchanged and nothing is made where it points, and the list it stood"
      print "beside is then served as it stands (an ID only its backup holds is never granted); and the"
      print "invariants of any one run (above)."
      print ""
      print "| Damage | ID typed | Cases | Shown | Broken |"
      print "|---|---|---|---|---|"
      for (i = 1; i <= nho; ++i) {
        split(horder[i], f, "|")
        n = split(hShownList[horder[i]], shown, "\t"); text = ""
        for (j = 1; j <= n; ++j) text = text (j > 1 ? ", " : "") shown[j] " " hShown[horder[i] "|" shown[j]]
        printf "| %s | %s | %d | %s | %d |\n", f[1], f[2], hCases[horder[i]], text, hBroken[horder[i]]
      }
      print ""
      print "By journal:"
      print ""
      for (i = 1; i <= nhs; ++i) printf "- %s: %d cases, %d broken\n", hsorder[i], hSource[hsorder[i]], hSourceBroken[hsorder[i]]
      print ""
      if (nhf > 0) {
        print "| Journal | Damage | Byte or length | ID typed | Shown | Invariants broken |"
        print "|---|---|---|---|---|---|"
        for (i = 1; i <= nhf; ++i) { split(hFail[i], f, "|"); printf "| %s | %s | %s | %s | %s | %s |\n", f[2], f[3], f[4], f[5], f[6], f[8] }
        print ""
      }

      print "## Failed writes, fsyncs and renames"
      print ""
      print "The door program under strace, which makes one system call fail before it is made, as a failing or"
      print "full disk would: `strace -f -P <file> -e trace=<calls> -e inject=<calls>:error=<EIO or ENOSPC>:when=<n>`,"
      print "where the calls are write, pwrite64, writev and pwritev; fsync and fdatasync; or rename, renameat and"
      print "renameat2 (a rename counts for both of its names). A clean traced run counts each on each file of the"
      print "BBS (the door directory'"'"'s own fsyncs included); each case fails the n-th of them on a fresh BBS, and"
      print "the door is run on with the caller typing the same ID until it is granted and found INVALID."
      print "Invariants: the failed run ends with code 0, shows a grant only with the upgrade on the record and"
      print "never INVALID for an ID of a list; after a failed fsync of USERS.DAT the journal and the backup are"
      print "still there; and over the failed run and those after it, the invariants of the kills above."
      print ""
      print "| Run | Error | Call | Cases | Injected | Failed run showed the problem line | Upgrade on the record after it | Journal left by it | Runs | Broken |"
      print "|---|---|---|---|---|---|---|---|---|---|"
      for (i = 1; i <= nfo; ++i) {
        split(forder[i], f, "|"); k = forder[i]
        printf "| %s | %s | %s | %d | %d | %d | %d | %d | %d | %d |\n", f[1], f[2], f[3], fPoints[k], fInjected[k], fProblem[k], fUpgraded[k], fJournal[k], fRuns[k], fBroken[k]
      }
      print ""
      print "The calls of the clean runs, by file:"
      print ""
      print "| Run | File | Writes | Fsyncs | Renames |"
      print "|---|---|---|---|---|"
      for (i = 1; i <= nfc; ++i) {
        split(fcorder[i], f, "|"); k = fcorder[i]
        printf "| %s | %s | %d | %d | %d |\n", f[1], f[2], fcCount[k "|write"], fcCount[k "|fsync"], fcCount[k "|rename"]
      }
      print ""
      if (nff > 0) {
        print "| Run | Error | File | Call | n | Invariants broken |"
        print "|---|---|---|---|---|---|"
        for (i = 1; i <= nff; ++i) { split(fFail[i], f, "|"); printf "| %s | %s | %s | %s | %s | %s |\n", f[2], f[3], f[4], f[5], f[6], f[12] }
        print ""
      }

      print "## The same caller on two nodes, one killed"
      print ""
      print "Node B, the caller of DOOR.SYS (record 1), waits at its ID prompt; node A, the same caller, redeems a"
      print "$25 ID under the shim and is killed at each of its calls from the write of the caller'"'"'s record to its"
      print "end; then B redeems a $10 ID, and the door is started again with the $25 ID until it is found INVALID."
      print "Invariants: B is granted; after B, USERS.DAT is the record upgraded by A'"'"'s level and then B'"'"'s (or by"
      print "B'"'"'s alone when A'"'"'s upgrade never reached it), every other byte as it was; the $25 ID never goes back"
      print "to its list once A'"'"'s upgrade reached the record, and is granted exactly once in all; no journal or"
      print "backup is left; the log holds A'"'"'s VALID line, its settling line (when A left a journal) before B'"'"'s"
      print "VALID line, and no line twice."
      print ""
      print "| Kill at call | Call | A'"'"'s upgrade on the record | A left its journal | A'"'"'s attempt settled by | Runs | Invariants |"
      print "|---|---|---|---|---|---|---|"
      for (i = 1; i <= nsc; ++i) {
        split(same[i], f, "|")
        printf "| %s | %s | %s | %s | %s | %s | %s |\n", f[2], f[3], f[4], f[5], f[6], f[9], f[7]
      }
      print ""

      print "## The caller'"'"'s record changed after a kill"
      print ""
      print "A redemption killed under the shim at each of its calls; then the BBS changes the caller'"'"'s record:"
      print "5 added to the 32-bit tally at offset 1551, or a byte the door does not govern (offset 1000)"
      print "changed; then the door is run on with the caller typing the same ID until it is granted and found"
      print "INVALID. Invariants: those of the kills above, with the changed record as the starting point, and"
      print "the ID spent exactly when the upgrade had reached the record before the change."
      print ""
      print "| Run | Change | Kill points | Of them with the upgrade on the record | Runs | Broken |"
      print "|---|---|---|---|---|---|"
      for (i = 1; i <= nrc; ++i) {
        split(rcorder[i], f, "|"); k = rcorder[i]
        printf "| %s | %s | %d | %d | %d | %d |\n", f[1], f[2], rcPoints[k], rcReached[k], rcRuns[k], rcBroken[k]
      }
      print ""
      if (nrcf > 0) {
        print "| Run | Change | Kill at call | Call | Invariants broken |"
        print "|---|---|---|---|---|"
        for (i = 1; i <= nrcf; ++i) { split(rcFail[i], f, "|"); printf "| %s | %s | %s | %s | %s |\n", f[2], f[3], f[4], f[5], f[8] }
        print ""
      }

      print "## Links and odd files at the door'"'"'s own names"
      print ""
      print "A symbolic link to nowhere outside the BBS tree or to a file there, a directory or a FIFO at each"
      print "name, one run of the door for each ID typed (ZUNAnn.EOF, where a delivery with entries after its"
      print "Ctrl-Z is kept, on a BBS whose ZUNAnn.TXT has such entries). Invariants: nothing is made outside the"
      print "BBS tree and a file a link points to is unchanged; a link the run meets is"
      print "removed and reported and the run goes on as if the name were free; a directory or FIFO stays and"
      print "refuses only what needs its name (the list whose name it is, or every redemption at the log'"'"'s lock);"
      print "a kept delivery takes the next free name; exit code 0; the invariants of any one run."
      print ""
      print "| Name | What stands there | $10 ID | $25 ID | ID in no list | Broken |"
      print "|---|---|---|---|---|---|"
      for (i = 1; i <= noo; ++i) {
        split(oorder2[i], f, "|"); k = oorder2[i]
        printf "| %s | %s | %s | %s | %s | %d |\n", f[1], f[2], oShown[k "|$10"], oShown[k "|$25"], oShown[k "|invalid"], oBroken[k]
      }
      print ""

      print "## Nodes on two machines sharing one tree"
      print ""
      if (nstm == 0) {
        print "Not run: `tools/shared_tree.sh check` says why (root, /dev/fuse, glusterfs-server, a network namespace)."
        print ""
      } else {
        print "A GlusterFS volume of one brick on loopback, mounted twice through FUSE, each mount one machine"
        print "(`tools/shared_tree.sh`), in three client modes: `caches-off` (the volume'"'"'s performance translators"
        print "off, the kernel'"'"'s attribute, entry and negative timeouts 0, fopen-keep-cache off), `direct-io` (the"
        print "same with direct I/O) and `default` (as `mount -t glusterfs` mounts it). Each round writes a fresh BBS"
        print "on the volume; its door nodes (the built door) alternate between the two mounts, sharing the ID"
        print "lists, the log and USERS.DAT, each caller with a record of their own. All nodes of a wave start at"
        print "once and type together: distinct IDs, one ID on every node, delivered lists that every node merges"
        print "at once, and nodes killed with SIGKILL a while into the merge or after the ID, or by strace at their"
        print "first write or fsync of USERS.DAT. A second wave serves each killed caller again on the other machine,"
        print "beside later callers who type the first wave'"'"'s IDs there. Invariants, on the files as the brick holds"
        print "them: every ID granted to exactly one caller and gone, or to none and standing once; no entry made"
        print "up; a caller told INVALID only for an ID another caller got; each caller'"'"'s record as it was or"
        print "wholly upgraded once, holding the upgrade when the grant was shown, every other record untouched;"
        print "the log keeps every earlier byte and gains whole lines only, one VALID line standing per grant, an"
        print "INVALID line per INVALID shown, RETURNED or SPENT lines only for killed starts; every start not"
        print "killed ends with code 0 and shows a result; no backup or delivered list is left. Asserted on"
        print "`caches-off` and `direct-io`; `default` is reported only."
        print ""
        print "| Mount mode | Rounds | Starts | Killed | Callers granted | Rounds broken |"
        print "|---|---|---|---|---|---|"
        for (i = 1; i <= nstm; ++i) {
          m = stModes[i]
          printf "| %s | %d | %d | %d | %d | %d |\n", m, stRounds[m], stStarts[m], stKilled[m], stGranted[m], stBroken[m]
        }
        print ""
        if (nstb > 0) {
          print "Problems found, by invariant:"
          print ""
          print "| Invariant | " (nstm >= 1 ? stModes[1] : "") " | " (nstm >= 2 ? stModes[2] : "") " | " (nstm >= 3 ? stModes[3] : "") " |"
          print "|---|---|---|---|"
          for (i = 1; i <= nstb; ++i) {
            b = stBreaches[i]
            printf "| %s | %d | %d | %d |\n", b, stBreach[stModes[1] "|" b], stBreach[stModes[2] "|" b], stBreach[stModes[3] "|" b]
          }
          print ""
        }
        if (nscp > 0) {
          print "The same caller on both machines at once: one node on each machine serves one caller, each typing a"
          print "valid ID of its own, both pressing Enter together, so that one waits for the caller'"'"'s record while the"
          print "other upgrades it. With neighbours, two more callers whose records share pages of USERS.DAT with the"
          print "pair'"'"'s redeem IDs on each machine a moment later, filling that machine'"'"'s cached pages of the file"
          print "while the waiting node has it open. Besides the invariants above: the record is exactly as the"
          print "grants the log keeps leave it, each upgrade on top of the one before in the log'"'"'s order (none lost,"
          print "none written over the record as it was before the other), and a node refused with the problem line"
          print "spent nothing. The pair types two $10 IDs, two $25 IDs, or one of each; a kill is of one of the two."
          print "Granted twice: both IDs spent on the record; once: a kill returned an ID, which a later caller may"
          print "have got, or the check broke."
          print ""
          print "| Mount mode | Neighbours | Kill | Rounds | Granted twice | Granted once | Broken |"
          print "|---|---|---|---|---|---|---|"
          for (i = 1; i <= nscp; ++i) {
            k = scorder[i]; split(k, f, "|")
            printf "| %s | %s | %s | %d | %d | %d | %d |\n", f[1], f[2], f[3], scRounds[k], scTwo[k], scOne[k], scPairBroken[k]
          }
          print ""
        }
        print "The kills, by mode and kind: planned, made (the node was still running), with files of the BBS open"
        print "(a timed kill), and with the caller'"'"'s upgrade on the record between the waves."
        print ""
        print "| Mount mode | Kill | Planned | Made | Files open | Upgrade on the record |"
        print "|---|---|---|---|---|---|"
        for (i = 1; i <= nstm; ++i) {
          for (j = 1; j <= nstk; ++j) {
            k = stModes[i] "|" stKills[j]
            if (stKillPlanned[k] > 0) printf "| %s | %s | %d | %d | %d | %d |\n", stModes[i], stKills[j], stKillPlanned[k], stKillMade[k], stKillOpen[k], stKillUpgraded[k]
          }
        }
        print ""
      }

      print "## Times of the field sweeps"
      print ""
      print "Wall time of each sweep above, its cases run side by side, in make test (reduced) and in this run (full)."
      print ""
      print "| Sweep | make test: cases | runs | seconds | full: cases | runs | seconds |"
      print "|---|---|---|---|---|---|---|"
      for (i = 1; i <= nt; ++i) {
        k = torder[i]
        printf "| %s | %s | %s | %s | %s | %s | %s |\n", k, tcases[k "|reduced"], truns[k "|reduced"], tsec[k "|reduced"], tcases[k "|full"], truns[k "|full"], tsec[k "|full"]
      }
      print ""
    }
  ' "$work/figures" "$work/reduced_times"

  echo "## Regression tests"
  echo
  echo "Faults that these sweeps found and that are mended, each kept by a test of its own:"
  echo
  echo "- \`FileFaults.ALogThatCannotBeOpenedKeepsItsEarlierEntries\`: a ZUNA_LOG.TXT that was there but"
  echo "  refused at its open (access denied, sharing violation) was created anew, and its earlier entries"
  echo "  were gone."
  echo "- \`FileFaults.AnIdTakenForAnUpgradeThatFailsStaysRedeemable\`: the ID left its list for good (the"
  echo "  backup deleted) before the log line and the upgrade were written; a failure in between spent the"
  echo "  ID and left the caller without the upgrade."
  echo "- \`StopSignals.AtAKeyWaitEachEndsTheDoorByItself\` and \`StopSignals.AtRandomMomentsOfARunOnLargeListsNothingIsLost\`:"
  echo "  a stop signal dropped the output queued for the caller at once, so the closing lines never"
  echo "  reached a caller whose link was still up."
  echo
  echo "## Open faults"
  echo
  if [ -z "$skipped" ]; then
    echo "None: no reliability test is skipped."
  else
    echo "Each is shown by a test that is skipped until the fault is mended; un-skip it then."
    echo
    for test in $skipped; do
      reason=$(grep -B1 "^\[  SKIPPED \] $test (" "$work/tests.log" | sed -n 's/^open fault: //p' | head -n 1)
      echo "- \`$test\`: ${reason:-skipped}"
    done
  fi
  echo
  if [ "$status" -ne 0 ]; then
    echo "## Test failures"
    echo
    echo '```'
    grep -A12 'Failure$' "$work/tests.log" | head -n 200
    echo '```'
  fi
} > "$report"

echo "Wrote $report (full sweeps: ${seconds} s)."
exit "$status"
