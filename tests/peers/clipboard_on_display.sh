#!/usr/bin/env bash
# Copies and pastes files between the program and the X clipboard as GNOME's file managers use it, on a
# display and a session bus of the test's own. The program's left pane shows SRC with one file, its
# right pane DST. The file is selected by typing its first letter and copied with Ctrl+C; what the
# clipboard then offers as x-special/gnome-copied-files is written to OUT. Then the clipboard is given
# "copy" and the file URL of PASTE, as another file manager would, and Ctrl+V in the right pane pastes.
#
# Usage: clipboard_on_display.sh PROGRAM WINDOW_TITLE FIRST_LETTER OUT PASTE DST
# Meant to run on an X display and a session bus of its own. Prints "exit N" with the program's status.
set -uo pipefail

program=$1 title=$2 letter=$3 out=$4 paste=$5 dst=$6

"$program" &
pid=$!
source "$(dirname "$0")/quit_program.sh"
finish() {
    quitProgram "$pid" "$1"
}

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
xdotool key --clearmodifiers ctrl+c
sleep 0.5
xclip -selection clipboard -t x-special/gnome-copied-files -o >"$out" 2>/dev/null
# SHOT=file keeps a screenshot of the window after the copy, for people to look at.
[ -n "${SHOT:-}" ] && import -window root "$SHOT"

printf 'copy\nfile://%s' "$paste" | xclip -selection clipboard -t x-special/gnome-copied-files -i
sleep 0.3
xdotool key --clearmodifiers Tab
sleep 0.3
xdotool key --clearmodifiers ctrl+v
for _ in $(seq 100); do
    if [ -e "$dst/$(basename "$paste")" ]; then
        finish 0
    fi
    sleep 0.1
done
echo "nothing was pasted into $dst" >&2
finish 1
