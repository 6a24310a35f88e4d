#!/usr/bin/env bash
# The window modes under a real window manager (Xvfb, openbox, xcompmgr), with the shipped demo:
#  1. CPU of an idle client over DURATION seconds (all its threads, from schedstat, as % of one
#     core): once in the normal mode without options, once in the enforced on-top mode (3,
#     raised again whenever another window comes above it) with "hide when another application
#     is full screen" on.
#  2. How soon a mode change shows in xprop: the mode is forwarded with `vantorel i=NAME mode=M`
#     and the window's _NET_WM_WINDOW_TYPE and _NET_WM_STATE are read in a tight loop until
#     they show the mode; printed from the moment the forwarding program returned (the client
#     has handled the message by then) and from the moment it was started.
#
# usage: bench/window_modes.sh [-d SECONDS] [-w WARMUP] [-r ROUNDS] [-b BINARY] [-v RUNS]
#   -d  measuring time of each CPU run (default 60); 0 skips the CPU runs
#   -w  seconds each run goes before measuring starts (default 5)
#   -r  rounds of mode changes (default 5; each round goes through every mode)
#   -b  the vantorel binary (default build/vantorel)
#   -v  the CPU runs (default "Plain Watching"; also AbsOnTop: mode 3 alone, HideApp: the
#       option alone in the normal mode)
# Needs Xvfb, xcompmgr, openbox, xprop and xdotool.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
duration=60
warmup=5
rounds=5
binary="$root/build/vantorel"
variants="Plain Watching"
while getopts "d:w:r:b:v:h" opt; do
    case $opt in
    d) duration=$OPTARG ;;
    w) warmup=$OPTARG ;;
    r) rounds=$OPTARG ;;
    b) binary=$OPTARG ;;
    v) variants=$OPTARG ;;
    *) sed -n '2,19p' "$0"; exit 2 ;;
    esac
done
. "$here/measure.sh"
bench_setup window_modes "$binary" 700 Xvfb xcompmgr openbox xprop xdotool

start_x
HOME=$work openbox >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
    sleep 0.05
done

data="$work/data"
cp -r "$root/data" "$data"
sed -i "s/^Interval=.*/Interval=1000/" "$data/Configs/Demo.ini"
export VANTOREL_SETTINGS="$work/settings.ini" XDG_RUNTIME_DIR="$work" LC_ALL=C TZ=UTC
cat >"$VANTOREL_SETTINGS" <<EOF
[General]
DirPath=s:$data/
[Instance Plain]
ConfigFile=s:Demo.ini
WindowStatus=i:2
HideApp=i:0
[Instance Watching]
ConfigFile=s:Demo.ini
WindowStatus=i:3
HideApp=i:1
[Instance AbsOnTop]
ConfigFile=s:Demo.ini
WindowStatus=i:3
HideApp=i:0
[Instance HideApp]
ConfigFile=s:Demo.ini
WindowStatus=i:2
HideApp=i:1
EOF

start_client() { # instance
    "$binary" --platform x11 i="$1" >/dev/null 2>"$work/$1.log" &
    client=$!
    pids+=($client)
}
window_of() { # instance
    local id=
    for _ in $(seq 200); do
        id=$(xdotool search --onlyvisible --name "^VantorelClient-$1\$" 2>/dev/null | head -1) || true
        [ -n "$id" ] && break
        sleep 0.05
    done
    echo "$id"
}
now_ns() { date +%s%N; }

if [ "$duration" -gt 0 ]; then
    echo "load before the CPU runs: $(cut -d' ' -f1-3 /proc/loadavg)"
    for instance in $variants; do
        start_client $instance
        sleep "$warmup"
        kill -0 "$client" 2>/dev/null || { echo "window_modes: $instance died" >&2; exit 1; }
        c0=$(cputime "$client")
        sleep "$duration"
        c1=$(cputime "$client")
        awk -v l="$instance" -v c=$((c1 - c0)) -v d="$duration" -v load="$(cut -d' ' -f1 /proc/loadavg)" \
            'BEGIN { printf "%-9s %.3f %% of one core over %d s (load %s)\n", l, c * 100 / 1e9 / d, d, load }'
        stop "$client"
    done
fi

# Mode changes on the Plain instance: each mode with what xprop must show for it.
start_client Plain
id=$(window_of Plain)
[ -n "$id" ] || { echo "window_modes: no client window" >&2; exit 1; }
sleep 1
shows() { # mode props
    case $1 in
    ontop | absontop) [[ $2 == *TYPE_UTILITY* && $2 == *STATE_ABOVE* ]] ;;
    normalwindow) [[ $2 == *TYPE_UTILITY* && $2 != *STATE_ABOVE* && $2 != *STATE_BELOW* ]] ;;
    pinned) [[ $2 == *TYPE_DESKTOP* && $2 == *STATE_BELOW* ]] ;;
    docktop) [[ $2 == *TYPE_DOCK* ]] ;;
    esac
}
: >"$work/times"
for round in $(seq "$rounds"); do
    for mode in ontop normalwindow absontop normalwindow pinned normalwindow docktop normalwindow; do
        t0=$(now_ns)
        "$binary" i=Plain mode=$mode >/dev/null 2>&1
        t1=$(now_ns)
        polls=0
        until shows $mode "$(xprop -id "$id" _NET_WM_WINDOW_TYPE _NET_WM_STATE 2>/dev/null)"; do
            polls=$((polls + 1))
            [ $polls -gt 2000 ] && { echo "window_modes: $mode never showed" >&2; exit 1; }
        done
        t2=$(now_ns)
        echo "$mode $(((t2 - t1) / 1000)) $(((t2 - t0) / 1000)) $polls" >>"$work/times"
    done
done
# One xprop read alone, for the resolution of the loop.
t0=$(now_ns)
for _ in $(seq 20); do xprop -id "$id" _NET_WM_WINDOW_TYPE _NET_WM_STATE >/dev/null; done
t1=$(now_ns)
echo
echo "mode change seen in xprop, ms (after the forwarder returned / after it started), $rounds rounds;"
echo "one xprop read takes $(((t1 - t0) / 20000)) us"
awk '
{ n[$1]++; a = $2 / 1000; b = $3 / 1000; sa[$1] += a; sb[$1] += b
  if (a > ma[$1]) ma[$1] = a; if (b > mb[$1]) mb[$1] = b
  if (a > all) all = a; if (b > allb) allb = b }
END {
    printf "%-13s %10s %10s %10s %10s\n", "mode", "mean", "max", "mean(all)", "max(all)"
    for (m in n) printf "%-13s %10.1f %10.1f %10.1f %10.1f\n", m, sa[m] / n[m], ma[m], sb[m] / n[m], mb[m]
    printf "slowest: %.1f ms after the forwarder returned, %.1f ms after it started\n", all, allb
}' "$work/times"
stop "$client"
