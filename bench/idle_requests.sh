#!/usr/bin/env bash
# Counts what the client sends to the X server while refreshing meters whose values never
# change (ten refreshes a second), seen through xtrace between the client and an Xvfb.
# Requests sent in the first WARMUP seconds (creating and showing the window) are left out.
#
# usage: bench/idle_requests.sh [-d SECONDS] [-w WARMUP] [-b BINARY]   (defaults 10, 3)
# Needs Xvfb, xcompmgr and xtrace (Debian: xvfb xcompmgr xtrace).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
duration=10
warmup=3
binary="$root/build/vantorel"
while getopts "d:w:b:h" opt; do
    case $opt in
    d) duration=$OPTARG ;;
    w) warmup=$OPTARG ;;
    b) binary=$OPTARG ;;
    *) sed -n '2,8p' "$0"; exit 2 ;;
    esac
done
. "$root/bench/measure.sh"
bench_setup idle_requests "" 700 Xvfb xcompmgr xtrace

server=":$(( 250 + $$ % 50 ))"
proxy=":$(( 300 + $$ % 50 ))"
Xvfb "$server" -screen 0 640x480x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X${server#:}" ] && break; sleep 0.05; done
DISPLAY=$server xcompmgr >/dev/null 2>&1 &
pids+=($!)

mkdir -p "$work/data/Configs"
cat >"$work/data/Configs/Still.ini" <<'INI'
[Project]
Width=300
Height=120
Interval=100
FadeType=1
[Source 0]
Type=TTextOnlyCollector
[Output 0]
Type=TTextOutput
Text=Nothing here changes
FontSize=14
Left=0
Top=0
Right=300
Bottom=60
AddBackground=1
Background=C0203040
[Source 1]
Type=TTextOnlyCollector
[Output 1]
Type=TProgressbarOutput
Left=0
Top=70
Right=300
Bottom=90
INI
VANTOREL_SETTINGS="$work/settings.ini" XDG_RUNTIME_DIR="$work" \
    xtrace -n -D "$proxy" -d "$server" -o "$work/trace.txt" -- \
    "$binary" --dir "$work/data" i=Idle c=Still.ini >/dev/null 2>&1 &
pids+=($!)
sleep "$warmup"
lines=$(wc -l <"$work/trace.txt")
before=$(grep -c '^[0-9]*:<:' "$work/trace.txt" || true)
sleep "$duration"
after=$(grep -c '^[0-9]*:<:' "$work/trace.txt" || true)
images=$(tail -n +"$((lines + 1))" "$work/trace.txt" | grep -c 'PutImage' || true)
echo "$duration s of refreshes every 100 ms with nothing changing: $((after - before)) requests" \
     "sent, $images of them images ($before requests while starting)"
