#!/usr/bin/env bash
# One BBS tree shared by two "machines": a GlusterFS volume of one brick,
# served on loopback and mounted twice through FUSE, each mount standing for
# one machine's view of the network filesystem. For the reliability sweep of
# door nodes on several machines (tests/reliability/shared_tree_test.cpp);
# also handy for trying the door on such a tree by hand.
#
#   tools/shared_tree.sh up DIR MODE    prints the two mount points, one a line
#   tools/shared_tree.sh down DIR       unmounts and stops everything of DIR
#   tools/shared_tree.sh check          says why up cannot work here (exit 1),
#                                       or nothing (exit 0)
#
# MODE is how the two clients cache what they read:
#   default     as `mount -t glusterfs` mounts it: the volume's performance
#               translators on, the kernel keeping attributes and names a
#               second (sizes, bytes and names may be that old);
#   caches-off  every client cache off: the translators, the kernel's
#               attribute, entry and negative timeouts, and fopen-keep-cache
#               (the kernel's page cache of the mount still serves reads);
#   direct-io   caches-off with direct I/O, so every read goes to the brick.
#
# Everything lives under DIR: glusterd's working, run and log directories
# (DIR/state, DIR/run, DIR/log), the brick (DIR/brick, whose files are the
# volume's files as the server holds them) and the mount points DIR/a and
# DIR/b; only the brick's socket goes to /run/gluster. glusterd and the
# clients run in a network namespace of their own with only loopback in it,
# so a real gluster on this machine (port 24007) is never reached nor
# disturbed, and several trees can be up at once. Needs root, /dev/fuse,
# glusterd, glusterfs and gluster (Debian: glusterfs-server), ip (iproute2)
# and nsenter (util-linux). An `up` that fails half way takes down what it
# made; `down` finds the processes by DIR's network namespace and pid files,
# so after either nothing of DIR is mounted or running.
set -uo pipefail

volume=morven_tree

say() { echo "shared_tree: $*" >&2; }

usage() {
  say "usage: $0 up DIR MODE (default, caches-off, direct-io) | down DIR | check"
  exit 64
}

# The network namespace of DIR: named after its absolute path, so that a
# later `down` finds it whatever became of DIR's files.
namespace_of() {
  echo "morven-tree-$(printf '%s' "$1" | md5sum | cut -c1-12)"
}

# Mount points at or below DIR, deepest first.
mounts_under() {
  awk -v dir="$1" '{ p = $5; gsub(/\\040/, " ", p); if (p == dir || index(p, dir "/") == 1) print p }' \
    /proc/self/mountinfo | sort -r
}

# Every process of DIR: those in its network namespace (all of them started
# here), and those its pid files name whose command line names DIR (a
# namespace whose name went lives on while a process is in it).
pids_of() {
  local dir=$1 ns=$2
  {
    [ -e "/run/netns/$ns" ] && ip netns pids "$ns" 2>/dev/null
    find "$dir/run" -name '*.pid' -type f -exec cat {} + 2>/dev/null | while read -r pid; do
      case $pid in '' | *[!0-9]*) continue ;; esac
      tr '\0' ' ' < "/proc/$pid/cmdline" 2>/dev/null | grep -q -F "$dir/" && echo "$pid"
    done
  } | sort -u
}

# Waits up to `tenths` tenths of a second for the command to succeed.
wait_for() {
  local tenths=$1
  shift
  while ! "$@" >/dev/null 2>&1; do
    tenths=$((tenths - 1))
    [ "$tenths" -gt 0 ] || return 1
    sleep 0.1
  done
}

down() {
  local dir=$1 ns left=0
  ns=$(namespace_of "$dir")
  # The clients first: a client gone before its mount leaves the mount
  # point dead ("transport endpoint is not connected") until unmounted.
  for m in $(mounts_under "$dir"); do
    umount "$m" 2>/dev/null || umount -l "$m" 2>/dev/null || say "cannot unmount $m"
  done
  local pids
  pids=$(pids_of "$dir" "$ns")
  if [ -n "$pids" ]; then
    kill -TERM $pids 2>/dev/null
    for _ in $(seq 50); do
      pids=$(pids_of "$dir" "$ns")
      [ -z "$pids" ] && break
      sleep 0.1
    done
    [ -n "$pids" ] && kill -KILL $pids 2>/dev/null
    for _ in $(seq 50); do
      [ -z "$(pids_of "$dir" "$ns")" ] && break
      sleep 0.1
    done
  fi
  if [ -n "$(pids_of "$dir" "$ns")" ]; then
    say "still running: $(pids_of "$dir" "$ns" | tr '\n' ' ')"
    left=1
  fi
  [ -e "/run/netns/$ns" ] && { ip netns delete "$ns" 2>/dev/null || { say "cannot delete the namespace $ns"; left=1; }; }
  # The brick's socket is the one file glusterd puts outside DIR; its name
  # is on the brick's command line, which the brick's log holds.
  for socket in $(cat "$dir"/log/bricks/*.log 2>/dev/null | grep -o -- '-S /[^ ]*\.socket' | cut -c4- | sort -u); do
    case $socket in /var/run/gluster/*.socket | /run/gluster/*.socket) rm -f "$socket" ;; esac
  done
  if [ -n "$(mounts_under "$dir")" ]; then
    say "still mounted: $(mounts_under "$dir" | tr '\n' ' ')"
    left=1
  fi
  return $left
}

# What up needs, or why it cannot be had.
check_needs() {
  [ "$(id -u)" = 0 ] || { say "needs root (FUSE mounts and a network namespace)"; return 1; }
  [ -c /dev/fuse ] || { say "/dev/fuse is missing"; return 1; }
  for tool in glusterd glusterfs gluster; do
    command -v "$tool" >/dev/null 2>&1 || { say "$tool is not installed (Debian: glusterfs-server)"; return 1; }
  done
  command -v ip >/dev/null 2>&1 || { say "ip is not installed (Debian: iproute2)"; return 1; }
  command -v nsenter >/dev/null 2>&1 || { say "nsenter is not installed (Debian: util-linux)"; return 1; }
  unshare --net true 2>/dev/null || { say "no network namespace can be made here"; return 1; }
}

# Brings DIR up; 2 when it refused before it made anything, 1 when it
# failed after (then DIR must be taken down).
up() {
  local dir=$1 mode=$2
  case $mode in default | caches-off | direct-io) ;; *) usage ;; esac
  check_needs || return 2
  local ns
  ns=$(namespace_of "$dir")
  if [ -e "/run/netns/$ns" ] || [ -n "$(mounts_under "$dir")" ]; then
    say "$dir is up already; run down first"
    return 2
  fi
  # The brick's host: gluster refuses localhost and bare addresses, so the
  # machine's own name, which must resolve; its address is put on the
  # namespace's loopback when it is not a loopback one already.
  local host address
  host=$(hostname)
  address=$(getent ahostsv4 "$host" | awk 'NR == 1 { print $1 }')
  if [ -z "$address" ] || [ "$host" = localhost ]; then
    say "the host name '$host' does not resolve to an IPv4 address; add it to /etc/hosts"
    return 2
  fi
  # A fresh volume each time: what an earlier up left goes.
  rm -rf "${dir:?}"/{state,run,log,brick,glusterd.vol}
  mkdir -p "$dir"/{state,run,log,brick,a,b} || return 1
  ip netns add "$ns" || { say "cannot make the network namespace $ns"; return 1; }
  ip -n "$ns" link set lo up || return 1
  case $address in 127.*) ;; *) ip -n "$ns" address add "$address/32" dev lo || return 1 ;; esac
  local inside="nsenter --net=/run/netns/$ns"

  cat > "$dir/glusterd.vol" <<EOF
volume management
    type mgmt/glusterd
    option working-directory $dir/state
    option run-directory $dir/run
    option logging-directory $dir/log
    option glusterd-sockfile $dir/run/glusterd.socket
    option transport-type socket
    option transport.socket.bind-address $address
    option transport.socket.listen-port 24007
    option transport.socket.read-fail-log off
    option ping-timeout 0
    option event-threads 1
end-volume
EOF
  $inside glusterd -f "$dir/glusterd.vol" -p "$dir/run/glusterd.pid" -l "$dir/log/glusterd.log" ||
    { say "glusterd did not start; see $dir/log/glusterd.log"; return 1; }
  local cli="$inside gluster --mode=script --glusterd-sock=$dir/run/glusterd.socket --log-file=$dir/log/cli.log"
  wait_for 100 $cli volume list || { say "glusterd does not answer; see $dir/log/glusterd.log"; return 1; }
  $cli volume create "$volume" "$host:$dir/brick" force >/dev/null || return 1
  if [ "$mode" != default ]; then
    for translator in quick-read io-cache read-ahead write-behind stat-prefetch open-behind readdir-ahead \
                      nl-cache parallel-readdir; do
      $cli volume set "$volume" "performance.$translator" off >/dev/null || { say "cannot turn $translator off"; return 1; }
    done
  fi
  $cli volume start "$volume" >/dev/null || { say "the volume did not start; see $dir/log/bricks/"; return 1; }

  local options=()
  [ "$mode" != default ] &&
    options=(--attribute-timeout=0 --entry-timeout=0 --negative-timeout=0 --fopen-keep-cache=off)
  [ "$mode" = direct-io ] && options+=(--direct-io-mode=enable)
  for side in a b; do
    $inside glusterfs --volfile-server="$host" --volfile-id="/$volume" "${options[@]}" \
      -l "$dir/log/client-$side.log" -p "$dir/run/client-$side.pid" "$dir/$side" ||
      { say "the client of $dir/$side did not start"; return 1; }
  done
  # Both mounts up and showing the same volume: a name made through one is
  # seen through the other.
  wait_for 100 mountpoint -q "$dir/a" && wait_for 100 mountpoint -q "$dir/b" ||
    { say "the mounts did not come up; see $dir/log/client-*.log"; return 1; }
  wait_for 100 touch "$dir/a/.shared_tree_up" && wait_for 100 test -e "$dir/b/.shared_tree_up" ||
    { say "the two mounts do not show one volume"; return 1; }
  rm -f "$dir/a/.shared_tree_up"
  echo "$mode" > "$dir/run/mode"
  echo "$dir/a"
  echo "$dir/b"
}

[ $# -ge 1 ] || usage
command=$1
if [ "$command" = check ]; then
  [ $# -eq 1 ] || usage
  check_needs
  exit
fi
[ $# -ge 2 ] || usage
dir=$(realpath -m "$2")
case $command in
  up)
    [ $# -eq 3 ] || usage
    up "$dir" "$3"
    status=$?
    if [ "$status" -eq 1 ]; then
      down "$dir" || say "and $dir could not be cleaned up wholly"
    fi
    [ "$status" -eq 0 ] || exit 1
    ;;
  down)
    [ $# -eq 2 ] || usage
    down "$dir"
    ;;
  *) usage ;;
esac
