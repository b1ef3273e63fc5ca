#!/usr/bin/env bash
# Copies a folder tree to the other pane with F5, then undoes and redoes the copy with the keys, on a
# display and a session bus of the test's own. The program's left pane shows a folder holding the tree
# alone, its right pane DST. The tree is selected by typing its first letter. Each step is waited for in
# the file system (DST/NAME/MARK appears, goes, comes back) and printed as "copied", "undone", "redone".
#
# Usage: copy_to_other_pane_on_display.sh PROGRAM WINDOW_TITLE FIRST_LETTER DST NAME MARK SCREENSHOT
# Meant to run on an X display and a session bus of its own. Prints "exit N" with the program's status.
set -uo pipefail

program=$1 title=$2 letter=$3 dst=$4 name=$5 mark=$6 shot=$7

"$program" &
pid=$!
source "$(dirname "$0")/quit_program.sh"

# waitFor TEST...: up to 60 s for the condition to hold.
waitFor() {
    for _ in $(seq 600); do
        if "$@"; then
            return 0
        fi
        sleep 0.1
    done
    return 1
}
absent() { [ ! -e "$1" ]; }

window=$(timeout 60 xdotool search --sync --onlyvisible --name "^${title}\$" | head -1)
if [ -z "$window" ]; then
    echo "the window \"$title\" did not show" >&2
    kill "$pid" 2>/dev/null
    exit 1
fi
sleep 1
xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
# A click low in the left pane's list (below its rows) gives it the keyboard.
eval "$(xdotool getwindowgeometry --shell "$window")"
xdotool mousemove --window "$window" $((WIDTH * 35 / 100)) $((HEIGHT * 80 / 100)) click 1
sleep 0.3
xdotool key --clearmodifiers "$letter"
sleep 0.3

xdotool key --clearmodifiers F5
if ! waitFor test -e "$dst/$name/$mark"; then
    echo "F5 copied nothing to $dst" >&2
    quitProgram "$pid" 1
fi
echo copied
# The screenshot shows both panes after the copy, for people to look at.
sleep 0.5
import -window root "$shot"

xdotool key --clearmodifiers ctrl+z
if ! waitFor absent "$dst/$name"; then
    echo "the undo left $dst/$name" >&2
    quitProgram "$pid" 1
fi
echo undone

xdotool key --clearmodifiers ctrl+shift+z
if ! waitFor test -e "$dst/$name/$mark"; then
    echo "the redo did not bring $dst/$name back" >&2
    quitProgram "$pid" 1
fi
echo redone
quitProgram "$pid" 0
