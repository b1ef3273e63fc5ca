#!/usr/bin/env bash
# Drags a folder from the XDND peer onto the program's sidebar three times, on a display and a session
# bus of the test's own: once onto the Favorites header (it becomes the first favourite), then with Ctrl
# onto the row below it and with Shift onto the row after that (copied, then moved there). The program's
# state must hold two favourites, COPY and MOVE, so that the rows are where this script points.
#
# Usage: sidebar_on_display.sh PROGRAM PEER WINDOW_TITLE FOLDER COPY MOVE [SHOT]
# PEER is the XDND peer; FOLDER holds one folder, the one dragged. Meant to run on an X display and a
# session bus of its own. Prints the peer's lines as "peer LINE", then "exit N" with the program's status
# last.
set -uo pipefail

program=$1 peer=$2 title=$3 folder=$4 copy=$5 move=$6 shot=${7:-}
name=$(ls "$folder")

"$program" &
pid=$!
peer_pid=
peerOut=$(dirname "$folder")/peer.out
source "$(dirname "$0")/quit_program.sh"
finish() {
    [ -n "$peer_pid" ] && kill "$peer_pid" 2>/dev/null
    [ -f "$peerOut" ] && sed 's/^/peer /' "$peerOut"
    quitProgram "$pid" "$1"
}
waitFor() {
    for _ in $(seq 100); do
        if eval "$1"; then
            return 0
        fi
        sleep 0.1
    done
    echo "timed out waiting for: $1" >&2
    finish 1
}

window=$(timeout 60 xdotool search --sync --onlyvisible --name "^${title}\$" | head -1)
[ -n "$window" ] || { echo "the window \"$title\" did not show" >&2; finish 1; }
# The peer over the program's panes, clear of its sidebar.
"$peer" 800 300 700 500 "$folder" "$folder/$name" > "$peerOut" 2>&1 &
peer_pid=$!
waitFor "grep -q '^ready ' '$peerOut'"
eval "$(xdotool getwindowgeometry --shell "$window")"
SX=$X SY=$Y
TX=800 TY=300

# Presses in the peer's window, pulls it past the drag threshold and lets it go at Y in the sidebar.
drag() {
    local y=$1 key=${2:-}
    xdotool mousemove $((TX + 230)) $((TY + 160))
    sleep 0.3
    xdotool mousedown 1
    sleep 0.3
    for _ in $(seq 20); do
        xdotool mousemove_relative -- -5 0
        sleep 0.03
    done
    [ -n "$key" ] && xdotool keydown "$key"
    xdotool mousemove $((SX + 60)) $((SY + y))
    sleep 0.3
    xdotool mousemove $((SX + 62)) $((SY + y + 1))
    sleep 0.3
    xdotool mouseup 1
    [ -n "$key" ] && xdotool keyup "$key"
    sleep 0.5
}

# The header's lower half: between the header and the first favourite.
drag 38
# Rows are 24 points under a 26-point header: the first favourite is now the dragged folder.
drag 78 ctrl
waitFor "diff -r \"$folder/$name\" \"$copy/$name\" >/dev/null 2>&1"
[ -n "$shot" ] && import -window root "$shot"
sleep 1
drag 102 shift
waitFor "[ ! -e \"$folder/$name\" ]"
finish 0
