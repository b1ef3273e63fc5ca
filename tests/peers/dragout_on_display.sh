#!/usr/bin/env bash
# Drags items out of the program onto the XDND peer and edits a server file elsewhere, on a display and a
# session bus of the test's own: a local file dragged from the left pane (the peer copies it from its URL,
# as a file manager does), a server file dragged from the right pane (the peer asks for it by direct
# save, the program's copy writes it), and a double click on a server file, which opens its cached copy in
# the fixture editor; the edit is offered in a banner, whose Upload is pressed, and the sheets' Replace and
# Continue Anyway after it.
#
# Usage: dragout_on_display.sh HARNESS PEER SCRATCH LOCAL SERVER DROP [SHOT]
# PEER is the XDND peer; SCRATCH holds the private XDG folders; LOCAL holds local.txt, SERVER holds
# server.bin and draft.txt, DROP is the folder the peer takes drops into. Meant to run on an X display
# and a session bus of its own. Prints the harness's lines, the peer's lines as "peer LINE", then
# "upload STATE" and "exit N" last.
set -uo pipefail

harness=$1 peer=$2 scratch=$3 local=$4 server=$5 drop=$6 shot=${7:-}
export XDG_CACHE_HOME=$scratch/cache XDG_DATA_HOME=$scratch/data XDG_CONFIG_HOME=$scratch/config
export SORVEL_EDITOR_LOG=$scratch/editor.log
out=$scratch/harness.out
peerOut=$scratch/peer.out

"$harness" "$local" "$server" > "$out" 2>&1 &
pid=$!
peer_pid=
finish() {
    [ -n "$peer_pid" ] && kill "$peer_pid" 2>/dev/null
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    cat "$out"
    [ -f "$peerOut" ] && sed 's/^/peer /' "$peerOut"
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
# The peer beside the harness's window, which ends at x 1120.
"$peer" 1150 100 420 600 "$drop" > "$peerOut" 2>&1 &
peer_pid=$!
waitFor "grep -q '^ready ' '$peerOut'"
TX=$((1150 + 260)) TY=$((100 + 400))

# Presses on a row, pulls it past the drag threshold and lets it go over the peer's window.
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
waitFor "grep -q '^copied $drop/local.txt\$' '$peerOut'"
waitFor "cmp -s '$local/local.txt' '$drop/local.txt'"

drag "$(pointOf 'row right server.bin')"
waitFor "grep -q '^xds [SFE] ' '$peerOut'"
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
