#!/usr/bin/env bash
# How often the program lists a folder that another process keeps writing to (files made, written and
# removed without a pause, as a build does), and the processor time the whole program spends meanwhile,
# on an X display of its own: first with that folder in the second pane while the second pane is
# hidden (an idle window), then once the second pane is shown (Ctrl+Alt+S) with the folder in it. The
# listings are counted from the program's own log ("loadDirectory" actions of that folder); the time is
# the process's user and system time from /proc.
#
# Usage: busy_folder.sh SORVEL [SECONDS]
#   SORVEL   the program (build/Sorvel/sorvel)
#   SECONDS  how long each of the two phases is measured (default 20)
# Prints one line per phase; needs xvfb-run, dbus-run-session and xdotool (scripts/install-deps).
# The program set-up it shares with window_stalls.sh is Support/program_scratch.sh.
set -uo pipefail

if [ -z "${BUSY_FOLDER_INNER:-}" ]; then
    export BUSY_FOLDER_INNER=1
    exec xvfb-run -a -s '-screen 0 1600x1000x24' dbus-run-session -- "$0" "$@"
fi

program=$1 seconds=${2:-20}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/sorvel-busy-XXXXXX")
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    wait 2>/dev/null
    rm -rf "$scratch"
}
trap cleanup EXIT

mkdir -p "$scratch"/{quiet,busy}
for i in $(seq 200); do : >"$scratch/busy/kept-$i"; done
source "$(dirname "$0")/Support/program_scratch.sh"
program_scratch "$scratch" "$scratch/quiet" "$scratch/busy" false

# The writer: objects made, written, renamed into place and removed, as fast as it can.
python3 - "$scratch/busy" <<'EOF' &
import os, sys
folder = sys.argv[1]
i = 0
while True:
    part = os.path.join(folder, "obj-%d.o.tmp" % (i % 50))
    with open(part, "wb") as f:
        f.write(b"x" * 4096)
    os.replace(part, os.path.join(folder, "obj-%d.o" % (i % 50)))
    if i % 7 == 0:
        try:
            os.unlink(os.path.join(folder, "obj-%d.o" % ((i + 25) % 50)))
        except FileNotFoundError:
            pass
    i += 1
EOF
pids+=($!)

"$program" >"$scratch/program.out" 2>&1 &
pids+=($!)
program_pid=$!

now() { date +%s%N; }
listings() {
    cat "$scratch"/state/Sorvel/logs/*.jsonl 2>/dev/null |
        grep '"action":"loadDirectory"' | grep '"outcome":"started"' | grep -c "\"path\":\"$scratch/busy\""
}
cpu_ms() { awk -v tick="$(getconf CLK_TCK)" '{ print int(($14 + $15) * 1000 / tick) }' "/proc/$program_pid/stat"; }

window=$(timeout 60 xdotool search --sync --onlyvisible --name '^quiet$' | head -1)
[ -n "$window" ] || { echo "the window did not show" >&2; exit 1; }
sleep 3
# Measures one phase: listings of the busy folder and the program's processor time over $seconds.
measure() {
    local name=$1 listed cpu at
    listed=$(listings)
    cpu=$(cpu_ms)
    at=$(now)
    sleep "$seconds"
    local wall=$((($(now) - at) / 1000000))
    listed=$(($(listings) - listed))
    cpu=$(($(cpu_ms) - cpu))
    printf '%s: %d listings of the busy folder in %d ms (%s a second); the program ran %d ms (%s%% of one processor)\n' \
        "$name" "$listed" "$wall" "$(awk -v n="$listed" -v ms="$wall" 'BEGIN { printf "%.1f", n * 1000 / ms }')" \
        "$cpu" "$(awk -v c="$cpu" -v ms="$wall" 'BEGIN { printf "%.1f", c * 100 / ms }')"
}
echo "load $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) processors"
measure "second pane hidden"
before=$(listings)
xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
xdotool key --clearmodifiers ctrl+alt+s
sleep 1
echo "shown: $(($(listings) - before)) listings of the busy folder in its first second (one for the showing, then the writes')"
measure "second pane shown"

quit_program "$program_pid" 100
