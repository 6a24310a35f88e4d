#!/usr/bin/env bash
# Two clients at once on one display, A and B, each with a binary and a config of its own, at
# the same refresh interval: the ratio of their CPU over the same seconds. Whatever else the
# machine does falls on both alike, so a change of a few percent shows, where two runs one after
# the other differ by more than that. Use it to weigh a change (two builds, one config) or a
# part of a layout (one build, the config with and without it).
#
# usage: bench/side_by_side.sh [-a BINARY] [-b BINARY] [-A CONFIG] [-B CONFIG] [-i MS]
#                              [-d SECONDS] [-w WARMUP] [-r N]
#   -a, -b  the two binaries (default build/vantorel for both)
#   -A, -B  the two configs, each run as Demo.ini in a copy of data/ (default the demo)
#   -i      refresh interval in milliseconds, written into both configs (default 100)
#   -d      measuring time of each round (default 30)
#   -w      seconds both run before measuring starts (default 5)
#   -r      rounds, each with fresh processes (default 3)
# Needs Xvfb and xcompmgr.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
binary_a="$root/build/vantorel" binary_b="$root/build/vantorel"
config_a="$root/data/Configs/Demo.ini" config_b="$root/data/Configs/Demo.ini"
interval=100 duration=30 warmup=5 rounds=3
while getopts "a:b:A:B:i:d:w:r:h" opt; do
    case $opt in
    a) binary_a=$OPTARG ;;
    b) binary_b=$OPTARG ;;
    A) config_a=$OPTARG ;;
    B) config_b=$OPTARG ;;
    i) interval=$OPTARG ;;
    d) duration=$OPTARG ;;
    w) warmup=$OPTARG ;;
    r) rounds=$OPTARG ;;
    *) sed -n '2,16p' "$0"; exit 2 ;;
    esac
done
. "$here/measure.sh"
bench_setup side_by_side "$binary_a" 700 Xvfb xcompmgr
[ -x "$binary_b" ] || { echo "side_by_side: no program at $binary_b" >&2; exit 1; }
for config in "$config_a" "$config_b"; do
    [ -r "$config" ] || { echo "side_by_side: cannot read $config" >&2; exit 1; }
done

# start NAME BINARY CONFIG: prints the client's pid
start() {
    local data="$work/data-$1"
    rm -rf "$data"
    cp -r "$root/data" "$data"
    cp "$3" "$data/Configs/Demo.ini"
    sed -i "s/^Interval=.*/Interval=$interval/" "$data/Configs/Demo.ini"
    VANTOREL_SETTINGS="$work/settings-$1.ini" XDG_RUNTIME_DIR="$work" \
        "$2" --dir "$data" "i=$1" c=Demo.ini >/dev/null 2>"$work/$1.log" &
    echo $!
}

start_x
echo "A: $binary_a with $config_a"
echo "B: $binary_b with $config_b"
echo "$interval ms, $duration s a round after $warmup s; CPU in % of one core"
for round in $(seq "$rounds"); do
    a=$(start A "$binary_a" "$config_a"); pids+=($a)
    b=$(start B "$binary_b" "$config_b"); pids+=($b)
    sleep "$warmup"
    for p in "$a" "$b"; do
        kill -0 "$p" 2>/dev/null || { echo "side_by_side: a client died" >&2; cat "$work"/*.log >&2; exit 1; }
    done
    a0=$(cputime "$a") b0=$(cputime "$b")
    sleep "$duration"
    a1=$(cputime "$a") b1=$(cputime "$b")
    stop "$a"
    stop "$b"
    awk -v r="$round" -v a=$((a1 - a0)) -v b=$((b1 - b0)) -v d="$duration" 'BEGIN {
        ratio = a > 0 ? b / a : 0
        printf "round %s: A %.3f %%, B %.3f %%, B/A %.2f\n", r, a / d / 1e7, b / d / 1e7, ratio }'
done
