#!/usr/bin/env bash
# What the client costs on its two desktop hosts with the same config: the X11 host on Xvfb
# with a compositor (xcompmgr), and the Wayland host on a headless sway (pixman renderer), one
# after the other, each as the same user (nobody when run as root: sway refuses root). Measured
# per run over DURATION seconds after WARMUP: CPU time of the client and of the display side
# (Xvfb + xcompmgr, or sway and its background client), as % of one core (utime + stime from
# /proc/PID/stat), and the client's memory from smaps_rollup at the end (Rss, Private_Dirty).
#
# usage: bench/compare_hosts.sh [-d SECONDS] [-w WARMUP] [-b BINARY] [-c CONFIG] [-i MS]
#   -d  measuring time of each run (default 60)
#   -w  seconds each run goes before measuring starts (default 5)
#   -b  the vantorel binary (default build/vantorel)
#   -c  the config, from data/Configs (default Demo.ini)
#   -i  the config's refresh interval in milliseconds (default: the config's own)
# Needs Xvfb, xcompmgr, sway (Debian: xvfb xcompmgr sway swaybg).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
duration=60
warmup=5
binary="$root/build/vantorel"
config=Demo.ini
interval=
size=1280x1024
while getopts "d:w:b:c:i:h" opt; do
    case $opt in
    d) duration=$OPTARG ;;
    w) warmup=$OPTARG ;;
    b) binary=$OPTARG ;;
    c) config=$OPTARG ;;
    i) interval=$OPTARG ;;
    *) sed -n '2,15p' "$0"; exit 2 ;;
    esac
done
for tool in Xvfb xcompmgr; do
    command -v $tool >/dev/null || { echo "compare_hosts: $tool is not installed" >&2; exit 1; }
done
[ -x "$binary" ] || { echo "compare_hosts: no program at $binary (build it first)" >&2; exit 1; }
[ -f "$root/data/Configs/$config" ] || { echo "compare_hosts: no data/Configs/$config" >&2; exit 1; }

work=$(mktemp -d /tmp/vantorel-hosts.XXXXXX)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill -TERM -- "-$p" 2>/dev/null || kill -TERM "$p" 2>/dev/null || true; done
    sleep 0.5
    for p in "${pids[@]}"; do kill -KILL -- "-$p" 2>/dev/null || kill -KILL "$p" 2>/dev/null || true; done
    for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

# Everything the runs read is copied where their user can read it (the build tree may be
# closed to nobody).
mkdir -p "$work/bin"
for f in "$binary" "$(dirname "$binary")/vantorel-plugin-host" "$(dirname "$binary")/vantorel-sensors"; do
    [ -x "$f" ] && cp "$f" "$work/bin/"
done
bin="$work/bin/$(basename "$binary")"
cp -r "$root/data" "$work/data"
if [ -n "$interval" ]; then
    sed -i "s/^Interval=.*/Interval=$interval/" "$work/data/Configs/$config"
fi
mkdir -m 700 "$work/x11" "$work/wayland"
if [ "$(id -u)" = 0 ]; then
    chown -R 65534:65534 "$work"
    # A command prefix, not a function: a function in the background would be a subshell whose
    # process id is not the client's.
    as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
else
    as_user=()
fi
chmod 700 "$work"
# The client's own environment only: a DISPLAY or WAYLAND_DISPLAY from outside would take it
# to another desktop.
client_env=(env -i PATH="$PATH" LC_ALL=C TZ=UTC)

hz=$(getconf CLK_TCK)
ticks() {  # utime + stime of the processes, summed
    local sum=0 p
    for p in "$@"; do
        [ -r "/proc/$p/stat" ] || continue
        sum=$((sum + $(awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$p/stat")))
    done
    echo $sum
}
mem() {  # rss private_dirty, in kB
    awk '/^Rss:/{r=$2} /^Private_Dirty:/{d=$2} END{print r, d}' "/proc/$1/smaps_rollup"
}
# measure LABEL CLIENT SERVER...: prints "label client% server% rss pdirty"
measure() {
    local label=$1 client=$2
    shift 2
    sleep "$warmup"
    kill -0 "$client" 2>/dev/null || { echo "compare_hosts: the client on $label ended" >&2; return 1; }
    local c0 s0 c1 s1
    c0=$(ticks "$client"); s0=$(ticks "$@")
    sleep "$duration"
    kill -0 "$client" 2>/dev/null || { echo "compare_hosts: the client on $label ended" >&2; return 1; }
    c1=$(ticks "$client"); s1=$(ticks "$@")
    local memory; memory=$(mem "$client")
    awk -v l="$label" -v c=$((c1 - c0)) -v s=$((s1 - s0)) -v hz="$hz" -v d="$duration" \
        -v mem="$memory" 'BEGIN {
            split(mem, a, " "); f = 100 / hz / d;
            printf "%s %.3f %.3f %d %d\n", l, c * f, s * f, a[1], a[2] }'
}
# shown NAME PNG: how much of the screenshot differs from its bottom right pixel (the
# background), so that a run whose client drew nothing (a host that did not come up) is not
# taken for a cheap one.
shown() {
    local n=unknown bg
    if [ -s "$2" ] && command -v convert >/dev/null; then
        bg=$(convert "$2" -format '%[pixel:p{w-1,h-1}]' info: 2>/dev/null)
        n=$(convert "$2" -fill black -opaque "$bg" -fill white +opaque black -colorspace gray \
            -format '%[fx:mean*100]' info: 2>/dev/null || echo unknown)
    fi
    echo "$1: the client drew on $n % of the screen" >>"$work/shown"
}
stop() {
    kill -TERM "$1" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
}
settings() {  # settings.ini for a run whose data folder is $work/data
    printf '[General]\nDirPath=s:%s/data/\n[Instance Bench]\nConfigFile=s:%s\n' "$work" "$config" >"$1"
    [ "$(id -u)" = 0 ] && chown 65534:65534 "$1"
    return 0
}
results="$work/results"
: >"$results"
failed=()

# --- X11: Xvfb picks its own display number.
exec 9>"$work/x11/display"
Xvfb -displayfd 9 -screen 0 "${size}x24" -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb=$!; pids+=($xvfb)
exec 9>&-
for _ in $(seq 200); do [ -s "$work/x11/display" ] && break; sleep 0.05; done
[ -s "$work/x11/display" ] || { echo "compare_hosts: Xvfb did not start" >&2; exit 1; }
display=":$(head -n1 "$work/x11/display")"
DISPLAY=$display xcompmgr >/dev/null 2>&1 &
compositor=$!; pids+=($compositor)
sleep 0.5
platform_x11=()
"$bin" --help 2>&1 | grep -q -- '--platform' && platform_x11=(--platform x11)
settings "$work/x11/settings.ini"
"${as_user[@]}" "${client_env[@]}" HOME="$work/x11" XDG_RUNTIME_DIR="$work/x11" DISPLAY="$display" \
    QT_QPA_PLATFORM=xcb VANTOREL_SETTINGS="$work/x11/settings.ini" \
    "$bin" "${platform_x11[@]}" --dir "$work/data" i=Bench c="$config" \
    >"$work/x11/client.log" 2>&1 &
client=$!; pids+=($client)
measure x11 "$client" "$xvfb" "$compositor" >>"$results" || failed+=(x11)
command -v import >/dev/null && DISPLAY=$display timeout 20 import -window root "$work/x11/screen.png" 2>/dev/null
shown x11 "$work/x11/screen.png"
stop "$client"; stop "$compositor"; stop "$xvfb"

# --- Wayland: a headless sway as the run's user.
if ! command -v sway >/dev/null; then
    echo "compare_hosts: sway is not installed: the Wayland host is not measured" >&2
    failed+=(wayland)
elif ! "$bin" --help 2>&1 | grep -q -- '--platform'; then
    echo "compare_hosts: $binary has no --platform switch: the Wayland host is not measured" >&2
    failed+=(wayland)
else
    cat >"$work/wayland/sway.config" <<EOF
xwayland disable
output * bg #204060 solid_color
output * mode $size
default_border none
EOF
    [ "$(id -u)" = 0 ] && chown 65534:65534 "$work/wayland/sway.config"
    "${as_user[@]}" env -i PATH="$PATH" HOME="$work/wayland" XDG_RUNTIME_DIR="$work/wayland" \
        WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
        setsid sway -c "$work/wayland/sway.config" >"$work/wayland/sway.log" 2>&1 &
    sway=$!; pids+=($sway)
    socket=
    for _ in $(seq 300); do
        socket=$(find "$work/wayland" -maxdepth 1 -type s -name 'wayland-[0-9]*' -printf '%f\n' | head -n1)
        [ -n "$socket" ] && break
        sleep 0.05
    done
    if [ -z "$socket" ]; then
        echo "compare_hosts: sway did not start:" >&2
        tail -n 20 "$work/wayland/sway.log" >&2
        failed+=(wayland)
    else
        sleep 0.5
        settings "$work/wayland/settings.ini"
        "${as_user[@]}" "${client_env[@]}" HOME="$work/wayland" XDG_RUNTIME_DIR="$work/wayland" \
            WAYLAND_DISPLAY="$socket" QT_QPA_PLATFORM=wayland \
            VANTOREL_SETTINGS="$work/wayland/settings.ini" \
            "$bin" --platform wayland --dir "$work/data" i=Bench c="$config" \
            >"$work/wayland/client.log" 2>&1 &
        client=$!; pids+=($client)
        # sway and what it started (the background).
        servers=("$sway" $(pgrep -s "$sway" 2>/dev/null | grep -vx "$sway" || true))
        if ! measure wayland "$client" "${servers[@]}" >>"$results"; then
            failed+=(wayland)
            tail -n 20 "$work/wayland/client.log" >&2
        fi
        command -v grim >/dev/null && WAYLAND_DISPLAY="$socket" XDG_RUNTIME_DIR="$work/wayland" \
            timeout 20 grim "$work/wayland/screen.png" 2>/dev/null
        shown wayland "$work/wayland/screen.png"
        stop "$client"
    fi
fi

echo
echo "$config, $duration s a run after $warmup s of warm-up, output ${size}; CPU in % of one core; memory in MiB"
awk '
{ cpu[$1] = $2; srv[$1] = $3; rss[$1] = $4; pd[$1] = $5; order[n++] = $1 }
END {
    printf "%-10s %8s %8s %8s %8s %9s\n", "host", "client", "display", "all", "Rss", "PrivDirty"
    for (i = 0; i < n; ++i) {
        r = order[i]
        printf "%-10s %8.3f %8.3f %8.3f %8.1f %9.1f\n", r, cpu[r], srv[r], cpu[r] + srv[r],
               rss[r] / 1024, pd[r] / 1024
    }
    if (("x11" in cpu) && ("wayland" in cpu)) {
        rc = cpu["x11"] > 0 ? sprintf("%.2f", cpu["wayland"] / cpu["x11"]) : "n/a"
        all = cpu["x11"] + srv["x11"]
        ra = all > 0 ? sprintf("%.2f", (cpu["wayland"] + srv["wayland"]) / all) : "n/a"
        printf "\nWayland / X11: client CPU %s, client+display CPU %s, Rss %.2f, Private_Dirty %.2f\n",
               rc, ra, rss["wayland"] / rss["x11"], pd["wayland"] / pd["x11"]
    }
}' "$results"
[ -f "$work/shown" ] && cat "$work/shown"
if [ ${#failed[@]} -gt 0 ]; then
    echo "not measured: ${failed[*]}"
    exit 1
fi
