#!/usr/bin/env bash
# Drags items out of the program onto Thunar and edits a server file elsewhere, on a display and a
# session bus of the test's own: a local file dragged from the left pane (Thunar copies it from its URL),
# a server file dragged from the right pane (Thunar asks for it by direct save, the program's copy writes
# it), and a double click on a server file, which opens its cached copy in the fixture editor; the edit
# is offered in a banner, whose Upload is pressed, and the sheets' Replace and Continue Anyway after it.
#
# Usage: dragout_on_display.sh HARNESS SCRATCH LOCAL SERVER DROP [SHOT]
# SCRATCH holds the private XDG folders; LOCAL holds local.txt, SERVER holds server.bin and draft.txt,
# DROP is the folder Thunar shows. Meant to run under `xvfb-run -a` and `dbus-run-session`. Prints the
# harness's lines, then "upload STATE" and "exit N" last.
set -uo pipefail

harness=$1 scratch=$2 local=$3 server=$4 drop=$5 shot=${6:-}
export XDG_CACHE_HOME=$scratch/cache XDG_DATA_HOME=$scratch/data XDG_CONFIG_HOME=$scratch/config
export SORVEL_EDITOR_LOG=$scratch/editor.log
out=$scratch/harness.out

"$harness" "$local" "$server" > "$out" 2>&1 &
pid=$!
thunar_pid=
finish() {
    [ -n "$thunar_pid" ] && kill "$thunar_pid" 2>/dev/null
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    cat "$out"
    echo "exit $1"
    exit "$1"
}
waitFor() {
    for _ in $(seq 300); do
        if eval "$1"; then
            return 0
        fi
        sleep 0.1
    done
    echo "timed out waiting for: $1" >&2
    [ -n "$shot" ] && import -window root "$shot"
    finish 1
}
# "X Y" of a line of the harness that begins with the given words.
pointOf() {
    grep "^$1 " "$out" | tail -1 | awk '{print $(NF-1), $NF}'
}

waitFor "grep -q '^row right draft.txt ' '$out'"
thunar "$drop" &
thunar_pid=$!
files=$(timeout 60 xdotool search --sync --onlyvisible --class Thunar | head -1)
[ -n "$files" ] || { echo "Thunar did not show" >&2; finish 1; }
sleep 2
xdotool windowmove "$files" 1150 100
xdotool windowsize "$files" 420 600
sleep 1
eval "$(xdotool getwindowgeometry --shell "$files")"
TX=$((X + 260)) TY=$((Y + 400))

# Presses on a row, pulls it past the drag threshold and lets it go over Thunar's folder view.
drag() {
    read -r x y <<< "$1"
    xdotool mousemove "$x" "$y"
    sleep 0.3
    xdotool mousedown 1
    sleep 0.3
    for _ in $(seq 10); do
        xdotool mousemove_relative -- 4 2
        sleep 0.03
    done
    xdotool mousemove "$TX" "$TY"
    sleep 0.4
    xdotool mousemove $((TX + 3)) $((TY + 2))
    sleep 0.4
    xdotool mouseup 1
    sleep 0.5
}

drag "$(pointOf 'row left local.txt')"
waitFor "cmp -s '$local/local.txt' '$drop/local.txt'"

drag "$(pointOf 'row right server.bin')"
waitFor "cmp -s '$server/server.bin' '$drop/server.bin'"
waitFor "grep -q '^record succeeded $drop' '$out'"

read -r x y <<< "$(pointOf 'row right draft.txt')"
xdotool mousemove "$x" "$y" click --repeat 2 --delay 80 1
waitFor "[ -s '$SORVEL_EDITOR_LOG' ]"
waitFor "grep -q '^edited ' '$out'"
waitFor "grep -q '^button Upload ' '$out'"
sleep 0.5
[ -n "$shot" ] && import -window root "$shot"
read -r x y <<< "$(pointOf 'button Upload')"
xdotool mousemove "$x" "$y" click 1
for answer in Replace 'Continue Anyway'; do
    waitFor "grep -q '^button $answer ' '$out' || grep -q '^record [a-z]* $server' '$out'"
    if grep -q "^button $answer " "$out"; then
        read -r x y <<< "$(pointOf "button $answer")"
        xdotool mousemove "$x" "$y" click 1
    fi
done
waitFor "grep -q '^record [a-z]* $server' '$out'"
echo "upload $(grep "^record [a-z]* $server" "$out" | tail -1 | awk '{print $2}')"
finish 0
