#!/usr/bin/env bash
# What a refresh costs before any meter does anything: five programs wake at the same interval
# side by side on one Xvfb with a compositor, and each one's CPU is printed as % of one core and
# as time a wake:
#   poll      a C loop that only sleeps in poll(): waking a process at all
#   reads     the same loop reading, each wake, what the demo's sources read from the kernel
#             (/proc/stat, /proc/net/dev, /proc/meminfo, two statfs): what the kernel takes to
#             produce the figures, which Conky reads as well
#   qt-timer  a Qt widgets program whose timer does nothing: Qt's event loop on top of that
#   still     the client showing one shape that never changes: its refresh with nothing to do
#   demo      the client showing the demo
# The first four are the floor under the demo's figure in bench/compare_conky.sh.
#
# usage: bench/wake_floor.sh [-d SECONDS] [-i "1000 100"] [-b BINARY] [-w WARMUP]
# Needs Xvfb, xcompmgr, a C and a C++ compiler and Qt's development files (all installed by
# `make test`).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
duration=30
intervals="1000 100"
binary="$root/build/vantorel"
warmup=5
while getopts "d:i:b:w:h" opt; do
    case $opt in
    d) duration=$OPTARG ;;
    i) intervals=$OPTARG ;;
    b) binary=$OPTARG ;;
    w) warmup=$OPTARG ;;
    *) sed -n '2,16p' "$0"; exit 2 ;;
    esac
done
. "$here/measure.sh"
bench_setup wake_floor "$binary" 700 Xvfb xcompmgr cc c++ pkg-config

cat >"$work/poll.c" <<'EOF'
#include <poll.h>
#include <stdlib.h>
int main(int argc, char** argv) {
    const int ms = atoi(argv[1]);
    for (;;) poll(0, 0, ms);
}
EOF
cat >"$work/reads.c" <<'EOF'
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/statfs.h>
#include <unistd.h>
int main(int argc, char** argv) {
    const int ms = atoi(argv[1]);
    const char* files[] = {"/proc/stat", "/proc/self/net/dev", "/proc/meminfo"};
    int fds[3];
    for (int i = 0; i < 3; ++i) fds[i] = open(files[i], O_RDONLY);
    static char buf[16384];
    struct statfs fs;
    for (;;) {
        poll(0, 0, ms);
        // Read to the end, as a reader that cannot know the size does.
        for (int i = 0; i < 3; ++i) {
            const ssize_t n = pread(fds[i], buf, sizeof buf, 0);
            if (n > 0) pread(fds[i], buf, sizeof buf, n);
        }
        statfs("/", &fs);
        statfs("/tmp", &fs);
    }
}
EOF
cat >"$work/qt-timer.cpp" <<'EOF'
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.resize(100, 100);
    window.show();
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    volatile int ticks = 0;
    QObject::connect(&timer, &QTimer::timeout, [&] { ticks = ticks + 1; });
    timer.start(std::atoi(argv[1]));
    return app.exec();
}
EOF
cc -O2 "$work/poll.c" -o "$work/poll"
cc -O2 "$work/reads.c" -o "$work/reads"
# shellcheck disable=SC2046
c++ -O2 -fPIC "$work/qt-timer.cpp" -o "$work/qt-timer" $(pkg-config --cflags --libs Qt6Widgets)

# The still layout: the demo's panel alone.
still_config() {
    awk '/^\[Source 1\]/ { exit } { print }' "$root/data/Configs/Demo.ini"
}

names="poll reads qt-timer still demo"
declare -A pid before
alive() {
    local name
    for name in $names; do
        kill -0 "${pid[$name]}" 2>/dev/null || { echo "wake_floor: $name died" >&2; exit 1; }
    done
}

start_x
printf "%-9s %8s %10s %10s\n" "interval" "program" "% of core" "us a wake"
for interval in $intervals; do
    for layout in still demo; do
        data="$work/data-$layout-$interval"
        rm -rf "$data"
        cp -r "$root/data" "$data"
        [ "$layout" = still ] && still_config >"$data/Configs/Demo.ini"
        sed -i "s/^Interval=.*/Interval=$interval/" "$data/Configs/Demo.ini"
    done
    "$work/poll" "$interval" & pid[poll]=$!
    "$work/reads" "$interval" & pid[reads]=$!
    "$work/qt-timer" "$interval" >/dev/null 2>&1 & pid[qt-timer]=$!
    for layout in still demo; do
        VANTOREL_SETTINGS="$work/$layout-$interval.ini" XDG_RUNTIME_DIR="$work" \
            "$binary" --dir "$work/data-$layout-$interval" "i=$layout" c=Demo.ini \
            >/dev/null 2>&1 &
        pid[$layout]=$!
    done
    pids+=("${pid[@]}")
    sleep "$warmup"
    alive
    for name in $names; do before[$name]=$(cputime "${pid[$name]}"); done
    sleep "$duration"
    alive
    for name in $names; do
        t=$(( $(cputime "${pid[$name]}") - before[$name] ))
        awk -v i="$interval" -v l="$name" -v t="$t" -v d="$duration" \
            'BEGIN { printf "%-9s %8s %10.3f %10.0f\n", i " ms", l, t / d / 1e7,
                     t / 1e3 / (d * 1000 / i) }'
    done
    for name in $names; do stop "${pid[$name]}"; done
done
