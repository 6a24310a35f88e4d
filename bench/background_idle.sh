#!/usr/bin/env bash
# What twenty idle background sources (ten console commands, ten JavaScript functions, all at a
# 60-minute interval) cost the client: the same 20-meter layout runs twice side by side on one
# Xvfb with xcompmgr, once with those sources and once with null sources, and each client's CPU
# over the same SECONDS is read from /proc/PID/task/*/schedstat after WARMUP seconds (by then
# every first run is over). The worker threads' own share is printed too.
#
# usage: bench/background_idle.sh [-d SECONDS] [-w WARMUP] [-b BINARY]   (defaults 60, 10)
# Needs Xvfb and xcompmgr.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
duration=60
warmup=10
binary="$root/build/vantorel"
while getopts "d:w:b:h" opt; do
    case $opt in
    d) duration=$OPTARG ;;
    w) warmup=$OPTARG ;;
    b) binary=$OPTARG ;;
    *) sed -n '2,9p' "$0"; exit 2 ;;
    esac
done
source "$root/bench/measure.sh"
bench_setup background_idle "" 700 Xvfb xcompmgr

mkdir -p "$work/data/Configs"
cp -r "$root/data/Scripts" "$work/data/"
# layout KIND: 20 text meters whose sources are background ones ("bg") or null ones ("none").
layout() {
    printf '[Project]\nWidth=400\nHeight=420\nOffsetX=10\nOffsetY=10\nInterval=1000\n'
    for i in $(seq 0 19); do
        printf '[Source %d]\n' "$i"
        if [ "$1" = none ]; then
            printf 'Type=TNullCollector\n'
        elif [ "$i" -lt 10 ]; then
            printf 'Type=TConsoleCollector\nCommand=date +%%H:%%M\nUpdateInterval=60\n'
        else
            printf 'Type=TActiveScriptCollector\nScriptName=Examples.js\nScriptFunction=Greeting\n'
            printf 'Param0=user%d\nInterval=60\n' "$i"
        fi
        printf '[Output %d]\nType=TTextOutput\nFontName=DejaVu Sans\nFontSize=9\n' "$i"
        printf 'Color=FFFFFFFF\nText=%%v\nLeft=10\nTop=%d\nRight=390\nBottom=%d\n' \
            $((10 + i * 20)) $((28 + i * 20))
        printf '[Meter %d]\nName=M%d\n' "$i" "$i"
    done
}
layout bg >"$work/data/Configs/Background.ini"
layout none >"$work/data/Configs/Plain.ini"

export XDG_RUNTIME_DIR=$work VANTOREL_SETTINGS=$work/settings.ini LC_ALL=C QT_QPA_PLATFORM=xcb
start_x
"$binary" --dir "$work/data" i=Background c=Background.ini >/dev/null 2>&1 &
background=$!; pids+=($background)
"$binary" --dir "$work/data" i=Plain c=Plain.ini >/dev/null 2>&1 &
plain=$!; pids+=($plain)
sleep "$warmup"

# Nanoseconds on a processor of the threads other than the main one.
workers() { for t in /proc/"$1"/task/*; do [ "${t##*/}" = "$1" ] || cat "$t/schedstat"; done |
    awk '{ t += $1 } END { printf "%.0f\n", t }'; }
b0=$(cputime $background); p0=$(cputime $plain); w0=$(workers $background)
t0=$(date +%s.%N)
sleep "$duration"
b1=$(cputime $background); p1=$(cputime $plain); w1=$(workers $background)
t1=$(date +%s.%N)
percent() { awk -v n="$1" -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f", n / 1e9 / (b - a) * 100 }'; }
echo "with 20 background sources: $(percent $((b1 - b0))) % of a core" \
    "($(percent $((w1 - w0))) % in threads other than the main one)"
echo "with null sources:          $(percent $((p1 - p0))) % of a core"
echo "difference:                 $(percent $((b1 - b0 - (p1 - p0)))) % of a core" \
    "over $duration s; load average $(cut -d' ' -f1-3 /proc/loadavg)"
"$binary" i=Background close >/dev/null 2>&1 || true
"$binary" i=Plain close >/dev/null 2>&1 || true
