#!/usr/bin/env bash
# What the client costs on each desktop host with the shipped demo: the X11 host on Xvfb with
# xcompmgr and the Wayland host on a headless sway (software rendering), both at the same
# time, so that whatever else the machine does falls on both alike. Measured per run: CPU time over DURATION seconds (nanoseconds from /proc/PID/task/*/schedstat,
# as % of one core) of the client and of the display side (Xvfb + xcompmgr, or sway), and the
# client's memory from smaps_rollup at the end (Rss, Private_Dirty), how often its threads went
# to sleep and woke a second, plus the client's own count of frames presented and of what it
# sent (VANTOREL_PRESENT_STATS).
#
# usage: bench/wayland_vs_x11.sh [-d SECONDS] [-i "1000 100"] [-b BINARY] [-w WARMUP]
#   -d  measuring time of each run (default 60)
#   -i  refresh intervals in milliseconds (default "1000")
#   -b  the vantorel binary (default build/vantorel)
#   -w  seconds each run goes before measuring starts (default 5)
# Needs Xvfb, xcompmgr and sway. sway refuses to run as root: run as root, the Wayland run
# (compositor and client) drops to nobody.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
duration=60
intervals="1000"
binary="$root/build/vantorel"
warmup=5
while getopts "d:i:b:w:h" opt; do
    case $opt in
    d) duration=$OPTARG ;;
    i) intervals=$OPTARG ;;
    b) binary=$OPTARG ;;
    w) warmup=$OPTARG ;;
    *) sed -n '2,15p' "$0"; exit 2 ;;
    esac
done
. "$here/measure.sh"
bench_setup wayland_vs_x11 "$binary" 755 Xvfb xcompmgr sway

# The program and its data where an unprivileged user can read them.
mkdir -p "$work/bin"
cp "$binary" "$work/bin/vantorel"
for helper in vantorel-plugin-host vantorel-sensors; do
    [ -x "$(dirname "$binary")/$helper" ] && cp "$(dirname "$binary")/$helper" "$work/bin/"
done
# Pages of a file just written stay dirty in the page cache until written back, and smaps counts
# them as the mapping process's Private_Dirty: write the copies out before measuring.
sync "$work"/bin/*
as_user=()
if [ "$(id -u)" = 0 ]; then
    as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi

# measure LABEL CLIENT DISPLAY-PIDS...: prints "label client% display% rss pdirty wakes/s"
measure() {
    local label=$1 pid=$2; shift 2
    sleep "$warmup"
    kill -0 "$pid" 2>/dev/null || { echo "wayland_vs_x11: $label died" >&2; exit 1; }
    local c0 d0 c1 d1 w0 w1 memory
    c0=$(cputime "$pid"); d0=$(cputime "$@"); w0=$(wakes "$pid")
    sleep "$duration"
    c1=$(cputime "$pid"); d1=$(cputime "$@"); w1=$(wakes "$pid")
    memory=$(mem "$pid")
    awk -v l="$label" -v c=$((c1 - c0)) -v x=$((d1 - d0)) -v d="$duration" \
        -v mem="$memory" -v w=$((w1 - w0)) 'BEGIN { split(mem, a, " "); f = 100 / 1e9 / d;
            printf "%s %.3f %.3f %d %d %.1f\n", l, c * f, x * f, a[1], a[2], w / d }'
}
# The client's pid under setpriv/env (they exec, so it is the same process).
start_client() {  # host log
    "${as_user[@]}" env -i PATH=/usr/bin:/bin HOME="$work/$1" XDG_RUNTIME_DIR="$work/$1" \
        LC_ALL=C TZ=UTC VANTOREL_SETTINGS="$work/$1/settings.ini" VANTOREL_PRESENT_STATS=1 \
        ${DISPLAY:+DISPLAY=$DISPLAY} ${WAYLAND_DISPLAY:+WAYLAND_DISPLAY=$WAYLAND_DISPLAY} \
        "$work/bin/vantorel" --platform "$1" --dir "$data" i=Bench c=Demo.ini >/dev/null 2>"$2" &
    client=$!; pids+=($client)
}

results="$work/results"
: >"$results"
for host in x11 wayland; do
    mkdir -m 700 "$work/$host"
    [ ${#as_user[@]} -gt 0 ] && chown 65534:65534 "$work/$host"
done
start_x
xdisplay=$DISPLAY
xside=("$xvfb" "$compositor")
unset DISPLAY
printf 'output HEADLESS-1 resolution 1280x1024 position 0 0\ndefault_border none\n' >"$work/wayland/sway.cfg"
"${as_user[@]}" env -i PATH=/usr/bin:/bin HOME="$work/wayland" XDG_RUNTIME_DIR="$work/wayland" \
    WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
    sway -c "$work/wayland/sway.cfg" >/dev/null 2>&1 &
server=$!; pids+=($server)
for _ in $(seq 200); do ls "$work/wayland"/wayland-* >/dev/null 2>&1 && break; sleep 0.05; done
wdisplay=$(basename "$(ls "$work/wayland"/wayland-? | head -1)")
sleep 0.5
for interval in $intervals; do
    for host in x11 wayland; do
        data="$work/data-$host-$interval"
        cp -r "$root/data" "$data"
        sed -i "s/^Interval=.*/Interval=$interval/" "$data/Configs/Demo.ini"
        [ ${#as_user[@]} -gt 0 ] && chown -R 65534:65534 "$data"
        printf '[General]\nDirPath=s:%s/\n' "$data" >"$work/$host/settings.ini"
        [ ${#as_user[@]} -gt 0 ] && chown 65534:65534 "$work/$host/settings.ini"
    done
    # Both hosts over the same seconds, so that the machine's slow spells fall on both.
    data="$work/data-x11-$interval"
    DISPLAY=$xdisplay WAYLAND_DISPLAY= start_client x11 "$work/x11-$interval.log"
    xclient=$client
    data="$work/data-wayland-$interval"
    DISPLAY= WAYLAND_DISPLAY=$wdisplay start_client wayland "$work/wayland-$interval.log"
    wclient=$client
    measure "x11@$interval" "$xclient" "${xside[@]}" >>"$results" &
    xmeasure=$!
    measure "wayland@$interval" "$wclient" "$server" >>"$results" &
    wmeasure=$!
    wait "$xmeasure"
    wait "$wmeasure"
    stop "$xclient"
    stop "$wclient"
    for host in x11 wayland; do
        grep -h "frames presented" "$work/$host-$interval.log" | sed "s/^/  [$host $interval ms] /" || true
    done
done
for p in "${xside[@]}" "$server"; do stop "$p"; done

echo
echo "$duration s a run after ${warmup} s of warm-up; CPU in % of one core; memory in MiB"
awk '
{ cpu[$1] = $2; side[$1] = $3; rss[$1] = $4; pd[$1] = $5; wk[$1] = $6; order[n++] = $1 }
END {
    printf "%-16s %8s %8s %8s %8s %9s %8s\n", "run", "client", "display", "all", "Rss", "PrivDirty",
           "wakes/s"
    for (i = 0; i < n; ++i) {
        r = order[i]
        printf "%-16s %8.3f %8.3f %8.3f %8.1f %9.1f %8.1f\n", r, cpu[r], side[r], cpu[r] + side[r],
               rss[r] / 1024, pd[r] / 1024, wk[r]
    }
    for (i = 0; i < n; ++i) {
        r = order[i]
        if (r !~ /^wayland@/) continue
        x = r; sub(/^wayland/, "x11", x)
        if (!(x in cpu) || cpu[x] == 0) continue
        printf "%s / %s: client CPU %.2f, Rss %.2f, Private_Dirty %.2f\n", r, x, cpu[r] / cpu[x],
               rss[r] / rss[x], pd[r] / pd[x]
    }
}' "$results"
