#!/usr/bin/env bash
# The longest time the program's UI thread leaves the clipboard unanswered while the user selects every
# item of a large folder (Ctrl+A) and copies the selection to the other pane (F5), on an X display of
# its own, with or without a window manager. The program owns the clipboard (Copy Path) and every 50 ms
# `xclip -t TARGETS` asks it what it holds: each answer waits for the UI thread's event loop, so the
# slowest answer, less the slowest answer of an idle program, is the longest stall. Also measured: the
# time from F5 until the copy's record shows in the Transfers window (which grows to hold its card) and
# until the copy ends, and
# the program's peak memory once the folder is listed beside that of `ls -la` on it, and the UI
# thread's own running time (user and system) from F5 until the window settles: on a loaded machine
# the stall also holds the time the thread waited for a processor, which this leaves out (the steps
# below give it), and the time it waited for the disk. Before those,
# the steps a user takes in the listed folder are measured the same way, stall and running time: a sort
# by another column and its reversal, a reload, going back to the folder and switching the view; the
# first switch to thumbnails, Ctrl+A, the selection's context menu and the click that drops the
# selection are also asked every 10 ms while they are handled.
#
# Usage: window_stalls.sh SORVEL ENTRIES [openbox]
#   SORVEL   the program (build/Sorvel/sorvel)
#   ENTRIES  files in the folder (100000, 1000000)
#   openbox  run openbox as the window manager
# BUSY_DISK=1 keeps the disk busy meanwhile (a writer in the scratch folder syncing 128 MB at a time), as
# the builds beside the program do on a shared machine: what the UI thread waits for on the disk then
# shows as a stall.
# Prints one line per measure; needs xvfb-run, dbus-run-session, xdotool, xclip and, for a run under a
# window manager, openbox (scripts/install-deps).
set -uo pipefail

if [ -z "${WINDOW_STALLS_INNER:-}" ]; then
    export WINDOW_STALLS_INNER=1
    # GVfs, started by the session bus for the program, would mount its FUSE folder in the home (the
    # bus starts before the scratch's runtime folder is set); the mount outlives the run, broken, and
    # the next run's GVfs finds it in its way.
    export GVFS_DISABLE_FUSE=1
    exec xvfb-run -a -s '-screen 0 1600x1000x24' dbus-run-session -- "$0" "$@"
fi

program=$1 entries=$2 manager=${3:-}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/sorvel-stalls-XXXXXX")
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    wait 2>/dev/null
    [ -n "${KEEP_SCRATCH:-}" ] && echo "kept $scratch" >&2 || rm -rf "$scratch"
}
trap cleanup EXIT

mkdir -p "$scratch"/{big,dest}
python3 - "$scratch/big" "$entries" <<'EOF'
import os, sys
folder, count = sys.argv[1], int(sys.argv[2])
for i in range(count):
    fd = os.open(os.path.join(folder, "entry-%d" % i), os.O_CREAT | os.O_WRONLY, 0o644)
    # Sizes that differ, so that a sort by size moves the rows.
    os.ftruncate(fd, (i * 7919) % 100003)
    os.close(fd)
os.mkdir(os.path.join(folder, "aaa-inner"))
EOF
# Info lines in the log: the listing's and the copy's are what the measures wait for.
source "$(dirname "$0")/Support/program_scratch.sh"
program_scratch "$scratch" "$scratch/big" "$scratch/dest" true
export SORVEL_UI_TOUR_QUIT=1

if [ "$manager" = openbox ]; then
    # The program starts once openbox has taken over the screen, as on a desktop: a first window mapped
    # while openbox is still starting stays unmapped and unmanaged, and the run would wait for it in
    # vain (seen in runs started right after another, whose program starts from a warm page cache).
    openbox --startup "touch $scratch/openbox-started" >/dev/null 2>&1 &
    pids+=($!)
    for _ in $(seq 600); do
        [ -e "$scratch/openbox-started" ] && break
        sleep 0.05
    done
    [ -e "$scratch/openbox-started" ] || { echo "openbox did not start" >&2; exit 1; }
fi
"$program" >"$scratch/program.out" 2>&1 &
pids+=($!)
program_pid=$!

now() { date +%s%N; }
logged() { cat "$scratch"/state/Sorvel/logs/*.jsonl 2>/dev/null | grep -c "$1"; }
# Waits (at most $2 seconds) until the log has a line matching $1.
wait_log() {
    local deadline=$(($(date +%s) + $2))
    until [ "$(logged "$1")" -gt 0 ]; do
        [ "$(date +%s)" -ge "$deadline" ] && return 1
        sleep 0.05
    done
}

window=$(timeout 60 xdotool search --sync --onlyvisible --name '^big$' | head -1)
[ -n "$window" ] || { echo "the window did not show" >&2; exit 1; }
wait_log "\"count\":\"$((entries + 1))\"" 300 || { echo "the folder was not listed" >&2; exit 1; }
# The program's peak resident memory once the folder is listed and shown, and `ls -la`'s on the same
# folder, each in a process of its own.
listed_kb=$(awk '/^VmHWM/ { print $2 }' "/proc/$program_pid/status")
ls_kb=$( { /usr/bin/time -f '%M' ls -la "$scratch/big" >/dev/null; } 2>&1 | tail -1)
xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
eval "$(xdotool getwindowgeometry --shell "$window")"
# A click on the left pane's first row gives it the keyboard; Copy Path makes the program the owner.
xdotool mousemove --window "$window" $((WIDTH * 30 / 100)) 150 click 1
xdotool key --clearmodifiers ctrl+alt+c
until xclip -selection clipboard -o 2>/dev/null | grep -q "big"; do sleep 0.05; done

# One answer of the clipboard owner to TARGETS, as "start_ns duration_ms" into $1.
ask() {
    local start end
    start=$(now)
    xclip -selection clipboard -t TARGETS -o >/dev/null 2>&1
    end=$(now)
    echo "$start $(((end - start) / 1000000))" >>"$1"
}
# Answers every 50 ms into $1.
probe() {
    while :; do
        ask "$1"
        sleep 0.05
    done
}
longest() { awk -v from="$2" -v to="$3" '$1 >= from && $1 <= to && $2 > m { m = $2 } END { print m + 0 }' "$1"; }
# Answers every 10 ms for two seconds, into the probe's file: requests sent while a key is being
# handled, which the probe's 50 ms can fall on either side of.
burst() {
    local until=$(($(now) + 2000000000))
    while [ "$(now)" -lt "$until" ]; do
        ask "$probes"
        sleep 0.01
    done
}
# Runs the command with the burst's requests under way.
with_requests() {
    burst &
    local requests=$!
    "$@"
    wait "$requests"
}
if [ -n "${BUSY_DISK:-}" ]; then
    while :; do dd if=/dev/zero of="$scratch/busy" bs=1M count=128 conv=fdatasync status=none; done &
    pids+=($!)
fi
probes=$scratch/probes
probe "$probes" &
pids+=($!)

sleep 2
idle_until=$(now)
idle=$(longest "$probes" 0 "$idle_until")

# The UI thread's running time so far, in ms (its task has the process's id).
ui_ms() { awk -v tick="$(getconf CLK_TCK)" '{ print int(($14 + $15) * 1000 / tick) }' "/proc/$program_pid/task/$program_pid/stat"; }
# The UI thread's time waiting for a processor so far, in ms (the kernel's schedstat): what of a stall
# the machine's load explains.
ui_queued_ms() { awk '{ print int($2 / 1000000) }' "/proc/$program_pid/task/$program_pid/schedstat"; }
# A step has ended once the owner has answered promptly for two seconds since the step began (what
# the window shows is not readable from here). Answers from before the step do not count: the state
# is saved a moment after a change, so a step's stall may come a while after its key.
settle() {
    local since=$1
    while :; do
        sleep 0.5
        local from=$(($(now) - 2000000000))
        [ "$from" -ge "$since" ] || continue
        local recent
        recent=$(awk -v from="$from" '$1 >= from && $2 > m { m = $2 } END { print m + 0 }' "$probes")
        local count
        count=$(awk -v from="$from" '$1 >= from { n++ } END { print n + 0 }' "$probes")
        [ "$count" -ge 15 ] && [ "$recent" -le $((idle + 20)) ] && return
    done
}
# The listed folder's own steps, each measured from its key or click until the window settles: the
# list sorted by another column (a click on the "Size" header) and reversed (the same click again), the
# folder reloaded (Ctrl+R), left for a folder inside it and gone back to (Alt+Left), a row chosen in
# the folder listed again (the first look-up by location in the new list), and the folder shown as
# thumbnails and as a list again (Ctrl+2, Ctrl+1). Every row selected (Ctrl+A), then with every row
# selected their context menu (a right click on one, then Escape), the same two switches again,
# Shift+Delete until its question shows, answered Cancel (Escape), and a click on a row that drops the
# selection. Last, after the copy below, the same copy cancelled from its card while it runs.
step() {
    local name=$1
    shift
    local at perf=
    # PERF_STEP=NAME records the UI thread's stacks during that step into PERF_OUT (perf record).
    if [ "${PERF_STEP:-}" = "$name" ]; then
        perf record -q -g -t "$program_pid" -o "${PERF_OUT:-$scratch/perf.data}" >/dev/null 2>&1 &
        perf=$!
        sleep 0.5
    fi
    local ran queued
    ran=$(ui_ms)
    queued=$(ui_queued_ms)
    at=$(now)
    "$@"
    settle "$at"
    ran=$(($(ui_ms) - ran))
    queued=$(($(ui_queued_ms) - queued))
    if [ -n "$perf" ]; then
        kill -INT "$perf"
        wait "$perf" 2>/dev/null
    fi
    local stall
    stall=$(longest "$probes" "$at" "$(now)")
    steps+=("$name: longest answer ${stall} ms, stall $((stall > idle ? stall - idle : 0)) ms; the UI thread ran ${ran} ms, waited for a processor ${queued} ms")
}
steps=()
# The header's "Size" cell, at its middle: the left pane starts after the 200-pixel sidebar, the cell
# after the name's and the date's 400 pixels; the header row lies below the menu bar, the toolbar and
# the path bar.
header_y=${HEADER_Y:-91}
size_x=${SIZE_X:-645}
click_size() { xdotool mousemove --window "$window" "$size_x" "$header_y" click 1; }
into_and_back() {
    xdotool key --clearmodifiers ctrl+l
    sleep 0.3
    xdotool type --delay 5 "$scratch/big/aaa-inner"
    xdotool key --clearmodifiers Return
    sleep 1.5
    xdotool key --clearmodifiers alt+Left
}
step "sort by Size" click_size
[ -n "${SHOT:-}" ] && import -window root "${SHOT%.png}-sorted.png"
step "sort by Size reversed" click_size
step "reload (Ctrl+R)" xdotool key --clearmodifiers ctrl+r
step "back to the folder (Alt+Left)" into_and_back
step "a click on a row after that" xdotool mousemove --window "$window" $((WIDTH * 30 / 100)) 200 click 1
step "as thumbnails (Ctrl+2)" with_requests xdotool key --clearmodifiers ctrl+2
step "as a list (Ctrl+1)" xdotool key --clearmodifiers ctrl+1
# Back to the first row's selection for what follows.
xdotool mousemove --window "$window" $((WIDTH * 30 / 100)) 150 click 1

step "every row selected (Ctrl+A)" with_requests xdotool key --clearmodifiers ctrl+a
[ -n "${SHOT:-}" ] && import -window root "${SHOT%.png}-selected.png"

# The context menu of the selected rows: a right click on one of them until the menu shows (a window
# of the program's own that was not there before), then Escape. Each look for the menu takes xdotool
# tens of milliseconds on a loaded machine: the time it is shown after is that coarse.
menu_ms=none
program_windows() { xdotool search --onlyvisible --pid "$program_pid" 2>/dev/null | sort; }
context_menu() {
    local before at shown= deadline=$(($(date +%s) + 60))
    before=$(program_windows)
    at=$(now)
    xdotool mousemove --window "$window" $((WIDTH * 30 / 100)) 200 click 3
    while [ -z "$shown" ] && [ "$(date +%s)" -lt "$deadline" ]; do
        shown=$(comm -13 <(echo "$before") <(program_windows) | head -1)
        [ -n "$shown" ] || sleep 0.01
    done
    [ -n "$shown" ] || return
    menu_ms=$((($(now) - at) / 1000000))
    [ -n "${SHOT:-}" ] && import -window root "${SHOT%.png}-menu.png"
    xdotool key --clearmodifiers Escape
    for _ in $(seq 100); do
        comm -13 <(echo "$before") <(program_windows) | grep -q . || break
        sleep 0.05
    done
}
step "every row selected, the context menu (right click, Escape)" with_requests context_menu
step "every row selected, as thumbnails (Ctrl+2)" xdotool key --clearmodifiers ctrl+2
[ -n "${SHOT:-}" ] && import -window root "${SHOT%.png}-selected-thumbnails.png"
step "every row selected, as a list (Ctrl+1)" xdotool key --clearmodifiers ctrl+1
# The deletion's question is a window of its own named after the program; Escape answers Cancel.
question_ms=none
ask_deletion() {
    local at
    at=$(now)
    xdotool key --clearmodifiers shift+Delete
    # Asked every 10 ms: a search that waits (--sync) looks only twice a second.
    local question= deadline=$(($(date +%s) + 60))
    while [ -z "$question" ] && [ "$(date +%s)" -lt "$deadline" ]; do
        question=$(xdotool search --onlyvisible --name '^Sorvel$' 2>/dev/null | head -1)
        [ -n "$question" ] || sleep 0.01
    done
    [ -n "$question" ] || return
    question_ms=$((($(now) - at) / 1000000))
    [ -n "${SHOT:-}" ] && import -window root "${SHOT%.png}-question.png"
    xdotool windowactivate --sync "$question" 2>/dev/null || xdotool windowfocus --sync "$question"
    xdotool key --clearmodifiers Escape
    for _ in $(seq 100); do
        xdotool search --onlyvisible --name '^Sorvel$' >/dev/null 2>&1 || break
        sleep 0.1
    done
    xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
}
step "every row selected, Shift+Delete and Cancel" ask_deletion
left=$(find "$scratch/big" -mindepth 1 -maxdepth 1 | wc -l)
if [ "$left" -ne $((entries + 1)) ]; then
    echo "the deletion was not cancelled: $left entries left" >&2
    exit 1
fi
drop_selection() { xdotool mousemove --window "$window" $((WIDTH * 30 / 100)) 150 click 1; }
step "a click on a row, dropping every row's selection" with_requests drop_selection
# Every row again, for the copy.
pressed=$(now)
xdotool key --clearmodifiers ctrl+a
settle "$pressed"

# The Transfers window, open beside the main window, says "No transfers"; it grows to the copy's card
# when the record is listed and drawn.
xdotool key --clearmodifiers ctrl+shift+t
transfers=$(timeout 20 xdotool search --sync --onlyvisible --name '^Transfers$' | head -1)
height() { xdotool getwindowgeometry --shell "$transfers" 2>/dev/null | sed -n 's/^HEIGHT=//p'; }
sleep 1
empty_height=$(height)
xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
sleep 0.5
ui_before=$(ui_ms)
pressed=$(now)
xdotool key --clearmodifiers F5
# Until the copy's action ends in the log (at most ten minutes), noting when the card first shows.
record_ms=never
copy_ms=timeout
copy_end='"action":"copy".*"outcome":"\(succeeded\|failed\|cancelled\)"'
deadline=$(($(date +%s) + 600))
while [ "$(date +%s)" -lt "$deadline" ]; do
    if [ "$record_ms" = never ] && [ "$(height)" != "$empty_height" ]; then
        record_ms=$((($(now) - pressed) / 1000000))
    fi
    if [ "$(logged "$copy_end")" -gt 0 ]; then
        copy_ms=$((($(now) - pressed) / 1000000))
        break
    fi
    sleep 0.02
done
# The outcome of the last copy the log says ended.
last_copy_outcome() {
    cat "$scratch"/state/Sorvel/logs/*.jsonl 2>/dev/null | grep "$copy_end" | tail -1 |
        sed -n 's/.*"outcome":"\([a-z]*\)".*/\1/p'
}
copy_outcome=$(last_copy_outcome)
settle "$pressed"
copy_stall=$(longest "$probes" "$pressed" "$(now)")
copy_ui=$(($(ui_ms) - ui_before))
copy_wall=$((($(now) - pressed) / 1000000))
# SHOT=file keeps a screenshot of the screen after F5, for people to look at.
[ -n "${SHOT:-}" ] && import -window root "$SHOT"

echo "entries $entries, window manager ${manager:-none}, load $(cut -d' ' -f1-3 /proc/loadavg)${BUSY_DISK:+, disk kept busy}"
echo "memory: the program's peak once listed ${listed_kb} KB, ls -la's peak ${ls_kb} KB"
echo "idle: longest answer ${idle} ms"
for line in "${steps[@]}"; do echo "$line"; done
# The card is seen only through the window's growing; a window already tall enough shows it unseen.
[ "$record_ms" = never ] && record_shown="unmeasured (the Transfers window kept its height)" ||
    record_shown="shown after ${record_ms} ms"
echo "right click with every row selected: context menu shown after ${menu_ms} ms"
echo "Shift+Delete with every row selected: question shown after ${question_ms} ms"
echo "F5: longest answer ${copy_stall} ms, stall $((copy_stall > idle ? copy_stall - idle : 0)) ms; record ${record_shown}; copy ${copy_outcome:-not ended} after ${copy_ms} ms"
echo "F5: the UI thread ran ${copy_ui} ms of the ${copy_wall} ms until the window settled"

# The same copy cancelled while it runs: the destination emptied from outside, F5 again, and once the
# copy is under way (planned, and a second later) the Cancel button at the top right of its card, the
# Transfers window's first. Measured from the click until the window settles, as the steps above.
find "$scratch/dest" -mindepth 1 -delete
sleep 3
planned() { logged '"message":"planned"'; }
planned_before=$(planned)
xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
xdotool key --clearmodifiers F5
deadline=$(($(date +%s) + 300))
until [ "$(planned)" -gt "$planned_before" ] || [ "$(date +%s)" -ge "$deadline" ]; do sleep 0.1; done
sleep 1
click_cancel() {
    xdotool windowactivate --sync "$transfers" 2>/dev/null || xdotool windowfocus --sync "$transfers"
    eval "$(xdotool getwindowgeometry --shell "$transfers")"
    xdotool mousemove --window "$transfers" $((WIDTH - 29)) 25 click 1
}
steps=()
ended_before=$(logged "$copy_end")
step "the copy of every row cancelled (its card's Cancel)" click_cancel
[ -n "${SHOT:-}" ] && import -window root "${SHOT%.png}-cancelled.png"
# The window may settle before the cancelled copy logs its end; the first copy's end is not this one's.
deadline=$(($(date +%s) + 60))
until [ "$(logged "$copy_end")" -gt "$ended_before" ] || [ "$(date +%s)" -ge "$deadline" ]; do sleep 0.1; done
cancel_outcome=""
[ "$(logged "$copy_end")" -gt "$ended_before" ] && cancel_outcome=$(last_copy_outcome)
echo "${steps[0]}; the copy ${cancel_outcome:-did not end within a minute of the Cancel}"

quit_program "$program_pid" 300
