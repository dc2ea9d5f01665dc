#!/usr/bin/env bash
# Checks for what building the door alone needs (cmake, make and g++), as
# `make install` builds it: no tests, no benchmarks. Run as root, it installs
# the missing ones from Debian's packages; otherwise it names them and how to
# install them, and fails.
set -euo pipefail
missing=""
for tool in cmake make g++; do
  command -v "$tool" >/dev/null 2>&1 || missing="$missing $tool"
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing
  exit 0
fi
echo "Building the door needs:$missing" >&2
echo "Install them first, e.g. as root: apt-get install$missing" >&2
exit 1
