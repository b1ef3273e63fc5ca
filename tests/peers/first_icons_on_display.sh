#!/usr/bin/env bash
# Draws the icons a window draws first after their files have left memory, on a display and a session
# bus of the test's own: once the program says its first icons are held (its log, in LOGS), every file
# under THEME is dropped from the page cache, and the left pane is shown as thumbnails and as a list
# again (Ctrl+2, Ctrl+1), then the file whose name starts with LETTER is selected and Shift+Delete asks
# its question, answered Cancel (Escape). Prints "held", "switched" and "asked". The list of opened
# files SORVEL_COUNTED_OPENS_LOG names (tests/drivers/MainThreadOpens.c) is emptied once the files have
# left memory.
#
# Usage: first_icons_on_display.sh PROGRAM WINDOW_TITLE LETTER THEME LOGS
# Meant to run on an X display and a session bus of its own. With SORVEL_PRELOAD set, that library is
# preloaded into the program. Prints "exit N" with the program's status last.
set -uo pipefail

program=$1 title=$2 letter=$3 theme=$4 logs=$5
peers=$(dirname "$0")
source "$peers/preload.sh"
preloaded "$program" &
pid=$!
source "$peers/quit_program.sh"

window=$(timeout 60 xdotool search --sync --onlyvisible --name "^${title}\$" | head -1)
if [ -z "$window" ]; then
    echo "the window \"$title\" did not show" >&2
    quitProgram "$pid" 1
fi
for _ in $(seq 600); do
    grep -qs '"First icons held"' "$logs"/*.jsonl && break
    sleep 0.1
done
if ! grep -qs '"First icons held"' "$logs"/*.jsonl; then
    echo "the program did not say its first icons are held" >&2
    quitProgram "$pid" 1
fi
echo held
python3 - "$theme" <<'EOF'
import os, sys
for folder, _, names in os.walk(sys.argv[1]):
    for name in names:
        fd = os.open(os.path.join(folder, name), os.O_RDONLY)
        os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
        os.close(fd)
EOF
# What the main thread opened until now (the window's first drawing) is not the question.
[ -n "${SORVEL_COUNTED_OPENS_LOG:-}" ] && : >"$SORVEL_COUNTED_OPENS_LOG"

xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
# A click low in the left pane's list (below its rows) gives it the keyboard.
eval "$(xdotool getwindowgeometry --shell "$window")"
xdotool mousemove --window "$window" $((WIDTH * 35 / 100)) $((HEIGHT * 80 / 100)) click 1
sleep 0.3
xdotool key --clearmodifiers ctrl+2
sleep 1.5
xdotool key --clearmodifiers ctrl+1
sleep 1
echo switched
# The question is a window of its own named after the program. On a loaded machine the keys can come
# before the pane has the keyboard and go nowhere: the pane is clicked and the keys sent again, three
# times at most, while no question shows.
question=
for attempt in 1 2 3; do
    if [ "$attempt" -gt 1 ]; then
        xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
        xdotool mousemove --window "$window" $((WIDTH * 35 / 100)) $((HEIGHT * 80 / 100)) click 1
        sleep 1
    fi
    xdotool key --clearmodifiers "$letter"
    sleep 0.3
    xdotool key --clearmodifiers shift+Delete
    for _ in $(seq 200); do
        question=$(xdotool search --onlyvisible --name '^Sorvel$' 2>/dev/null | head -1)
        [ -n "$question" ] && break 2
        sleep 0.1
    done
done
if [ -z "$question" ]; then
    echo "Shift+Delete asked nothing" >&2
    quitProgram "$pid" 1
fi
sleep 0.5
# SHOT=file keeps a screenshot of the question, for people to look at.
[ -n "${SHOT:-}" ] && import -window root "$SHOT"
xdotool windowactivate --sync "$question" 2>/dev/null || xdotool windowfocus --sync "$question"
xdotool key --clearmodifiers Escape
sleep 0.5
echo asked
quitProgram "$pid" 0
