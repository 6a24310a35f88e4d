#!/usr/bin/env bash
# The tray icon in an XEmbed tray (trayer on Xvfb with xcompmgr), with the shipped demo:
#  1. What the icon adds to the client's memory: Rss, Pss and Private_Dirty (smaps_rollup) after
#     WARMUP seconds, with the icon shown and with [Project] ShowTrayIcon=0, RUNS times each.
#  2. How soon the menu is on screen after a right click on the icon, with a Configs tree of
#     500 files in 50 folders besides the demo (the config submenu is rebuilt at each opening):
#     from the click to the server mapping the menu window (MapNotify seen by xev), ROUNDS times.
# With -s FILE.png, a screenshot of the opened menu is kept there.
#
# usage: bench/tray.sh [-w WARMUP] [-n RUNS] [-r ROUNDS] [-s FILE.png] [-b BINARY]
#   defaults: 10 s, 3 runs, 10 rounds, build/vantorel
# Needs Xvfb, xcompmgr, trayer, xdotool, xwininfo and xev (imagemagick's import for -s).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
warmup=10
runs=3
rounds=10
shot=
binary="$root/build/vantorel"
while getopts "w:n:r:s:b:h" opt; do
    case $opt in
    w) warmup=$OPTARG ;;
    n) runs=$OPTARG ;;
    r) rounds=$OPTARG ;;
    s) shot=$OPTARG ;;
    b) binary=$OPTARG ;;
    *) sed -n '2,13p' "$0"; exit 2 ;;
    esac
done
. "$here/measure.sh"
bench_setup tray "$binary" 700 Xvfb xcompmgr trayer xdotool xwininfo xev

start_x
# No session bus: the icon goes to the XEmbed tray.
export DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent
trayer --edge top --align right --widthtype request --height 24 --SetDockType true \
    >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 200); do
    [ -n "$(xdotool search --classname panel 2>/dev/null)" ] && break
    sleep 0.1
done

data="$work/data"
cp -r "$root/data" "$data"
sed -i "s/^Interval=.*/Interval=1000/" "$data/Configs/Demo.ini"
sed '/^\[Project\]/a ShowTrayIcon=0' "$data/Configs/Demo.ini" >"$data/Configs/DemoNoIcon.ini"
export VANTOREL_SETTINGS="$work/settings.ini" XDG_RUNTIME_DIR="$work" LC_ALL=C TZ=UTC \
    XDG_CONFIG_HOME="$work/config"
printf '[General]\nDirPath=s:%s/\n' "$data" >"$VANTOREL_SETTINGS"

start_client() { # config
    "$binary" --platform x11 i=Tray c="$1" >/dev/null 2>"$work/client.log" &
    client=$!
    pids+=($client)
}
icon_docked() { xwininfo -root -tree | grep -q '("vantorel" "TClientForm")  22x22'; }

# The menu over a big Configs tree, first, while the tray is fresh.
for f in $(seq 50); do
    mkdir -p "$data/Configs/Folder$f"
    for i in $(seq 10); do printf '[Project]\n' >"$data/Configs/Folder$f/Config$i.ini"; done
done
echo "load at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
start_client Demo.ini
for _ in $(seq 200); do icon_docked && break; sleep 0.1; done
# The panel grows when the icon docks, and the icon moves with it: read its place once settled.
sleep 2
line=$(xwininfo -root -tree | grep '("vantorel" "TClientForm")  22x22' | head -1)
[ -n "$line" ] || { echo "tray: the icon did not dock" >&2; exit 1; }
read -r x y <<<"$(sed -E 's/.* \+(-?[0-9]+)\+(-?[0-9]+)$/\1 \2/' <<<"$line")"
x=$((x + 11)) y=$((y + 11))
# The menu is a popup window on the root: the server's MapNotify for it, stamped on arrival.
xev -root -event substructure 2>/dev/null |
    while IFS= read -r event; do
        case $event in MapNotify*) date +%s%N ;; esac
    done >"$work/maps" &
pids+=($!)
sleep 0.5
: >"$work/menu"
for round in $(seq "$rounds"); do
    seen=$(wc -l <"$work/maps")
    t0=$(date +%s%N)
    # The pointer comes from elsewhere, so no hint is shown before the click.
    xdotool mousemove $x $y click 3
    for _ in $(seq 1500); do [ "$(wc -l <"$work/maps")" -gt "$seen" ] && break; sleep 0.002; done
    [ "$(wc -l <"$work/maps")" -gt "$seen" ] || { echo "tray: no menu" >&2; exit 1; }
    t1=$(sed -n "$((seen + 1))p" "$work/maps")
    echo $(((t1 - t0) / 1000)) >>"$work/menu"
    if [ -n "$shot" ] && [ "$round" = 1 ]; then
        sleep 0.3
        import -window root "$shot"
    fi
    xdotool key Escape mousemove 10 500
    sleep 0.3
done
echo "right click to the menu mapped, 500 configs in 50 folders, $rounds rounds:"
sort -n "$work/menu" | awk '{ v[NR] = $1 / 1000; s += v[NR] }
END { printf "mean %.1f ms, median %.1f ms, max %.1f ms\n", s / NR, v[int((NR + 1) / 2)], v[NR] }'
stop "$client"
rm -r "$data/Configs"/Folder*

: >"$work/memory"
for run in $(seq "$runs"); do
    for config in Demo.ini DemoNoIcon.ini; do
        start_client $config
        sleep "$warmup"
        kill -0 "$client" 2>/dev/null || { echo "tray: the client died" >&2; exit 1; }
        if [ $config = Demo.ini ]; then
            icon_docked || { echo "tray: the icon did not dock" >&2; exit 1; }
        fi
        echo "$config $(awk '/^(Rss|Pss|Private_Dirty):/ { printf "%s ", $2 }' "/proc/$client/smaps_rollup")" \
            >>"$work/memory"
        stop "$client"
    done
done
echo
echo "memory after ${warmup} s, kB (mean of $runs runs):"
awk '{ n[$1]++; r[$1] += $2; p[$1] += $3; d[$1] += $4 }
END {
    printf "%-16s %10s %10s %14s\n", "config", "Rss", "Pss", "Private_Dirty"
    for (c in n) printf "%-16s %10.0f %10.0f %14.0f\n", c, r[c] / n[c], p[c] / n[c], d[c] / n[c]
    a = "Demo.ini"; b = "DemoNoIcon.ini"
    printf "the icon adds %.0f kB of Rss (%.2f MiB), %.0f kB of Pss, %.0f kB of Private_Dirty\n",
        r[a] / n[a] - r[b] / n[b], (r[a] / n[a] - r[b] / n[b]) / 1024, p[a] / n[a] - p[b] / n[b],
        d[a] / n[a] - d[b] / n[b]
}' "$work/memory"

