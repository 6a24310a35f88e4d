#!/usr/bin/env bash
# What the client costs the desktop, beside Conky showing the same layout: both run at the
# same time, each on an Xvfb with a compositor (xcompmgr) of its own, so that the X server's
# and the compositor's time belong to one program and whatever else the machine does falls
# on both alike, at each refresh interval. Measured per run: CPU
# time of the client, the X server and the compositor over DURATION seconds (the time on a
# processor of all their threads from /proc/PID/task/*/schedstat, in nanoseconds, as % of one
# core; /proc/PID/stat counts in 10 ms ticks, too coarse for a program that wakes once a
# second), and the client's memory from smaps_rollup at the
# end: Rss, Private_Dirty, and Private_Clean + Private_Dirty. Private_Clean counts library
# pages no other process has mapped at that moment, so it swings with whatever else runs (a
# second Qt program halves it); Private_Dirty is the memory the program itself owns.
#
# Repeat (-r) and read the spread of the ratios, printed last.
#
# usage: bench/compare_conky.sh [-d SECONDS] [-i "1000 100"] [-b BINARY] [-w WARMUP] [-r N]
#   -d  measuring time of each run (default 60)
#   -i  refresh intervals in milliseconds (default "1000 100")
#   -b  the vantorel binary (default build/vantorel)
#   -w  seconds each program runs before measuring starts (default 5)
#   -r  rounds of the whole comparison (default 1)
# Needs Xvfb, xcompmgr and conky (Debian: xvfb xcompmgr conky-std).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
duration=60
intervals="1000 100"
binary="$root/build/vantorel"
warmup=5
rounds=1
while getopts "d:i:b:w:r:h" opt; do
    case $opt in
    d) duration=$OPTARG ;;
    i) intervals=$OPTARG ;;
    b) binary=$OPTARG ;;
    w) warmup=$OPTARG ;;
    r) rounds=$OPTARG ;;
    *) sed -n '2,22p' "$0"; exit 2 ;;
    esac
done
. "$here/measure.sh"
bench_setup compare_conky "$binary" 700 Xvfb xcompmgr conky

start_x
vdisplay=$DISPLAY vxvfb=$xvfb vcompositor=$compositor
start_x 1
cdisplay=$DISPLAY cxvfb=$xvfb ccompositor=$compositor

# measure LABEL PID XVFB COMPOSITOR LABEL PID XVFB COMPOSITOR: both over the same time; prints
# "label client% x% compositor% rss pdirty private" for each
measure() {
    sleep "$warmup"
    local p
    for p in "$2" "$6"; do
        kill -0 "$p" 2>/dev/null || { echo "compare_conky: a program died" >&2; exit 1; }
    done
    local a0 b0 a1 b1
    a0="$(cputime "$2") $(cputime "$3") $(cputime "$4")"
    b0="$(cputime "$6") $(cputime "$7") $(cputime "$8")"
    sleep "$duration"
    a1="$(cputime "$2") $(cputime "$3") $(cputime "$4")"
    b1="$(cputime "$6") $(cputime "$7") $(cputime "$8")"
    report "$1" "$a0" "$a1" "$(mem "$2")"
    report "$5" "$b0" "$b1" "$(mem "$6")"
}
report() {
    awk -v l="$1" -v t0="$2" -v t1="$3" -v mem="$4" -v d="$duration" 'BEGIN {
        split(t0, s, " "); split(t1, e, " "); split(mem, a, " "); f = 100 / 1e9 / d;
        printf "%s %.3f %.3f %.3f %d %d %d\n", l, (e[1] - s[1]) * f, (e[2] - s[2]) * f,
               (e[3] - s[3]) * f, a[1], a[2], a[3] }'
}
netdev=$(awk -F: 'NR > 2 { gsub(/ /, "", $1); if ($1 != "lo") { print $1; exit } }' /proc/net/dev)
results="$work/results"
: >"$results"
for round in $(seq "$rounds"); do
for interval in $intervals; do
    # Vantorel: the shipped demo with its frame interval set.
    data="$work/data-$interval"
    rm -rf "$data"
    cp -r "$root/data" "$data"
    sed -i "s/^Interval=.*/Interval=$interval/" "$data/Configs/Demo.ini"
    DISPLAY=$vdisplay VANTOREL_SETTINGS="$work/settings-$interval.ini" XDG_RUNTIME_DIR="$work" \
        VANTOREL_PRESENT_STATS=1 "$binary" --dir "$data" i=Bench c=Demo.ini \
        >/dev/null 2>"$work/vantorel-$interval.log" &
    client=$!; pids+=($client)

    # Conky: the same layout at the same interval.
    seconds=$(awk -v i="$interval" 'BEGIN { printf "%g", i / 1000 }')
    sed -e "s|@INTERVAL@|$seconds|" -e "s|@NOTES@|$data/Scripts/notes.txt|" \
        -e "s|@NETDEV@|${netdev:-eth0}|" "$here/conky-demo.conf.in" >"$work/conky-$interval.conf"
    DISPLAY=$cdisplay conky -c "$work/conky-$interval.conf" >/dev/null 2>"$work/conky-$interval.log" &
    conkypid=$!; pids+=($conkypid)
    measure "vantorel@$interval#$round" "$client" "$vxvfb" "$vcompositor" \
        "conky@$interval#$round" "$conkypid" "$cxvfb" "$ccompositor" >>"$results"
    stop "$client"
    stop "$conkypid"
    grep -h "frames presented" "$work/vantorel-$interval.log" | sed "s/^/  [$interval ms, round $round] /" || true
done
done

echo
echo "$duration s a run after ${warmup} s of warm-up; CPU in % of one core; memory in MiB"
awk '
function mib(k) { return k / 1024 }
{ cpu[$1] = $2; x[$1] = $3; comp[$1] = $4; rss[$1] = $5; pd[$1] = $6; pv[$1] = $7; order[n++] = $1 }
END {
    printf "%-18s %8s %8s %8s %8s %8s %9s %9s\n", "run", "client", "X", "compmgr", "all", "Rss",
           "PrivDirty", "Private"
    for (i = 0; i < n; ++i) {
        r = order[i]
        printf "%-18s %8.3f %8.3f %8.3f %8.3f %8.1f %9.1f %9.1f\n", r, cpu[r], x[r], comp[r],
               cpu[r] + x[r] + comp[r], mib(rss[r]), mib(pd[r]), mib(pv[r])
    }
    print ""
    for (i = 0; i < n; ++i) {
        r = order[i]
        if (r !~ /^vantorel@/) continue
        c = r; sub(/^vantorel/, "conky", c)
        if (!(c in cpu)) continue
        iv = r; sub(/^vantorel@/, "", iv); sub(/#.*/, "", iv)
        rd = r; sub(/^.*#/, "", rd)
        all = cpu[r] + x[r] + comp[r]; call = cpu[c] + x[c] + comp[c]
        rc = "n/a"; if (cpu[c] > 0) { rc = sprintf("%.2f", cpu[r] / cpu[c]); span(iv " client", cpu[r] / cpu[c]) }
        ra = "n/a"; if (call > 0) { ra = sprintf("%.2f", all / call); span(iv " all", all / call) }
        printf "%5s ms, round %s: client CPU / Conky %s, client+X+compositor / same %s, Rss %.2f, Private_Dirty %.2f, Private %.2f\n", iv, rd, rc, ra, rss[r] / rss[c], pd[r] / pd[c], pv[r] / pv[c]
        span(iv " rss", rss[r] / 1024); span(iv " pdirty", pd[r] / 1024)
    }
    if (rounds > 1) {
        print ""
        print "spread over " rounds " rounds (lowest - highest):"
        for (k = 0; k < nk; ++k) {
            key = keys[k]; split(key, part, " ")
            if (part[2] == "client") printf "%5s ms: client CPU / Conky %.2f - %.2f", part[1], lo[key], hi[key]
            else if (part[2] == "all") printf ", client+X+compositor / same %.2f - %.2f", lo[key], hi[key]
            else if (part[2] == "rss") printf ", Rss %.1f - %.1f MiB", lo[key], hi[key]
            else printf ", Private_Dirty %.1f - %.1f MiB\n", lo[key], hi[key]
        }
    }
}
function span(key, v) {
    if (!(key in lo)) { lo[key] = v; hi[key] = v; keys[nk++] = key }
    if (v < lo[key]) lo[key] = v
    if (v > hi[key]) hi[key] = v
}' rounds="$rounds" "$results"
