#!/usr/bin/env bash
# Installs the real clients that the tests of the caller's link run against,
# from Debian's packages, when they are missing: libvterm (the terminal
# emulator that reads the caller's screen), telnet, tmux, strace (which kills the door at a chosen system call), libfaketime (which
# steps the wall clock of a running door), socat (a serial line made of
# two pseudo-terminals), and GlusterFS with iproute2 (a BBS tree shared by
# two machines, tools/shared_tree.sh). Needs root (or
# sudo). Without them the tests that need them skip with a message saying
# which package is missing, so this script never fails a build: it reports
# what it could not install and exits 0.
set -uo pipefail
packages="libvterm-dev telnet tmux libfaketime socat strace glusterfs-server iproute2 $*"
missing=""
for p in $packages; do
  dpkg -s "$p" >/dev/null 2>&1 || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" = 0 ]; then
  as_root=""
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
  as_root="sudo -n"
else
  echo "install_test_clients: not root; these tests will skip until installed:$missing" >&2
  echo "  as root: apt-get update && apt-get install -y$missing" >&2
  exit 0
fi
if ! { $as_root apt-get update &&
       DEBIAN_FRONTEND=noninteractive $as_root apt-get install -y --no-install-recommends $missing; }; then
  echo "install_test_clients: could not install$missing; the tests that need them will skip" >&2
fi
exit 0
