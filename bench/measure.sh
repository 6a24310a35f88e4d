# Sourced by the whole-process comparison scripts: what they measure, and an X display with a
# compositor to measure on. Processes started here go into the caller's `pids` array.

# The set-up every script starts with: TOOLS must be installed and BINARY (when given) built;
# makes `work`, a folder of MODE removed at exit, and `pids`, processes ended at exit.
bench_setup() {  # NAME BINARY MODE TOOL...
    local name=$1 program=$2 mode=$3 tool
    shift 3
    for tool in "$@"; do
        command -v "$tool" >/dev/null || { echo "$name: $tool is not installed" >&2; exit 1; }
    done
    if [ -n "$program" ] && [ ! -x "$program" ]; then
        echo "$name: no program at $program (build it first)" >&2
        exit 1
    fi
    work=$(mktemp -d "/tmp/vantorel-$name.XXXXXX")
    chmod "$mode" "$work"
    pids=()
    trap bench_cleanup EXIT
}
bench_cleanup() {
    local p
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
    rm -rf "$work"
}

# Nanoseconds on a processor, all threads of the given processes together.
cputime() {
    local p
    for p in "$@"; do cat /proc/"$p"/task/*/schedstat 2>/dev/null; done |
        awk '{ t += $1 } END { printf "%.0f\n", t }'
}
# Times the threads of a process went to sleep and woke, all threads together.
wakes() {
    cat /proc/"$1"/task/*/status 2>/dev/null |
        awk '/^voluntary_ctxt_switches:/ { n += $2 } END { print n + 0 }'
}
# "rss private_dirty private_total" of a process, in kB.
mem() {
    awk '/^Rss:/{r=$2} /^Private_Clean:/{c=$2} /^Private_Dirty:/{d=$2} END{print r, d, c + d}' \
        "/proc/$1/smaps_rollup"
}
# SIGTERM, then SIGKILL after 5 s.
stop() {
    kill -TERM "$1" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
}
# Xvfb of 1280 x 1024 with xcompmgr on it; sets DISPLAY, `xvfb` and `compositor`. A second
# display of one script passes 1.
start_x() {
    local display=":$((150 + ($$ + ${1:-0}) % 100))"
    Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb=$!; pids+=($xvfb)
    for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.05; done
    export DISPLAY=$display
    xcompmgr >/dev/null 2>&1 &
    compositor=$!; pids+=($compositor)
    sleep 0.5
}
