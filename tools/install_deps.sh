#!/usr/bin/env bash
# Installs what the build needs from Debian's packages, when it is missing.
# Runs as root (or through sudo when that is at hand).
set -euo pipefail
packages="cmake make g++ clang libclang-rt-14-dev libgtest-dev libgmock-dev libbenchmark-dev $*"
missing=""
for p in $packages; do
  dpkg -s "$p" >/dev/null 2>&1 || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" = 0 ]; then
  as_root=""
elif command -v sudo >/dev/null 2>&1; then
  as_root="sudo"
else
  echo "These Debian packages are missing:$missing" >&2
  echo "Install them as root: apt-get update && apt-get install -y$missing" >&2
  exit 1
fi
$as_root apt-get update
DEBIAN_FRONTEND=noninteractive $as_root apt-get install -y --no-install-recommends $missing
