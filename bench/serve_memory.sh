#!/usr/bin/env bash
# Resident memory of a whole `vantorel --serve` process, as the user runs it: after it has
# started, and with N idle client connections open (default 1,000). Reads /proc/PID/status
# (VmRSS, VmHWM) and smaps_rollup of the serving process itself, the one that holds the
# connections (`vantorel --serve` may hand over to a smaller program with exec, keeping its id).
#
# usage: bench/serve_memory.sh [-n CONNECTIONS] [-b BINARY] [-c CONFIG]
#   BINARY defaults to build/vantorel; CONFIG to a small config of system meters.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
count=1000
binary="$root/build/vantorel"
config=
while getopts "n:b:c:h" opt; do
    case $opt in
    n) count=$OPTARG ;;
    b) binary=$OPTARG ;;
    c) config=$OPTARG ;;
    *) sed -n '2,8p' "$0"; exit 2 ;;
    esac
done
command -v python3 >/dev/null || { echo "serve_memory: python3 is not installed" >&2; exit 1; }
work=$(mktemp -d /tmp/vantorel-serve-mem.XXXXXX)
pid=
server=
cleanup() {
    if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; fi
    if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

if [ -z "$config" ]; then
    config="$work/Served.ini"
    cat >"$config" <<'INI'
[Project]
Width=200
Height=100
Interval=1000
[Meter 0]
Name=CPU
[Source 0]
Type=TPerfmonCollector
Path=\Processor(_Total)\% Processor Time
[Output 0]
Type=TTextOutput
Text=%v%%
Right=200
Bottom=20
[Meter 1]
Name=Memory
[Source 1]
Type=TMemoryCollector
[Output 1]
Type=TTextOutput
Right=200
Top=20
Bottom=40
[Meter 2]
Name=Time
[Source 2]
Type=TDateTimeCollector
[Output 2]
Type=TTextOutput
Right=200
Top=40
Bottom=60
INI
fi

ulimit -n "$(( count + 256 ))" 2>/dev/null || ulimit -n "$(ulimit -Hn)"
timer=()
[ -x /usr/bin/time ] && timer=(/usr/bin/time -v -o "$work/time")
"${timer[@]}" "$binary" --serve "$config" --listen 127.0.0.1:0 --idle 600 --dir "$root/data" \
    >"$work/out" 2>&1 &
pid=$!
for _ in $(seq 100); do grep -q 'serving' "$work/out" 2>/dev/null && break; sleep 0.1; done
grep -q 'serving' "$work/out" || { cat "$work/out" >&2; exit 1; }
# Under /usr/bin/time the server is its child.
server=$pid
if [ ${#timer[@]} -gt 0 ]; then server=$(pgrep -P "$pid" | head -n 1); fi
port=$(sed -n 's/.* on .*:\([0-9]*\)$/\1/p' "$work/out")

python3 - "$server" "$port" "$count" <<'PY'
import socket, sys, time
pid, port, count = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])

def status():
    fields = {}
    for line in open(f"/proc/{pid}/status"):
        key, _, value = line.partition(":")
        fields[key] = value.strip()
    rollup = {}
    for line in open(f"/proc/{pid}/smaps_rollup").readlines()[1:]:
        key, _, value = line.partition(":")
        rollup[key] = value.split()[0]
    return fields, rollup

def show(label):
    fields, rollup = status()
    print(f"{label}: VmRSS {fields['VmRSS']}, VmHWM {fields['VmHWM']}, "
          f"Anonymous {rollup['Anonymous']} kB, Pss {rollup['Pss']} kB "
          f"({fields['Name']}, {len(open(f'/proc/{pid}/maps').readlines())} mappings)")

def ask(s, name):
    s.sendall(f"GET {name} Vantorel/1.1\r\n".encode())
    data = b""
    while not (data.startswith(b"Vantorel/1.1 404") or data.endswith(b"@END_METER@\r\n")):
        chunk = s.recv(4096)
        if not chunk:
            break
        data += chunk
    return data.split(b"\r\n")[0].decode()

time.sleep(1.5)
show("started")
clients = []
for _ in range(count):
    s = socket.create_connection(("127.0.0.1", port), timeout=5)
    clients.append(s)
# The server has taken every connection once one more request is answered behind them.
probe = socket.create_connection(("127.0.0.1", port), timeout=5)
first = ask(probe, "CPU")
time.sleep(1.5)
show(f"{count} idle connections")
print(f"a request with them open: {first}")
for s in clients:
    s.close()
probe.close()
PY
kill -TERM "$server"
wait "$pid" || true
pid= server=
if [ -s "$work/time" ]; then
    echo "whole run, /usr/bin/time -v: $(grep 'Maximum resident' "$work/time" | sed 's/^[[:space:]]*//')"
fi
