#!/usr/bin/env bash
# The program's Disk Usage command on a display and a session bus of the test's own: once the main
# window shows, Ctrl+Alt+U must open the window "Disk Usage"; a screenshot is taken once it has drawn,
# then the program is asked to quit.
#
# Usage: diskusage_program_on_display.sh PROGRAM WINDOW_TITLE SHOT
# Meant to run on an X display and a session bus of its own. Prints "opened" when the window showed, then
# "exit N" with the program's status last.
set -uo pipefail

program=$1 title=$2 shot=$3

"$program" &
pid=$!
source "$(dirname "$0")/quit_program.sh"

window=$(timeout 60 xdotool search --sync --onlyvisible --name "^${title}\$" | head -1)
[ -n "$window" ] || { echo "the window \"$title\" did not show" >&2; quitProgram "$pid" 1; }
xdotool windowfocus --sync "$window"
xdotool key --window "$window" ctrl+alt+u
usage=$(timeout 60 xdotool search --sync --onlyvisible --name "^Disk Usage\$" | head -1)
[ -n "$usage" ] || { echo "Ctrl+Alt+U did not open the disk-usage window" >&2; quitProgram "$pid" 1; }
echo opened
# The volumes are listed right after the window shows; the screenshot is kept for people to look at.
sleep 1
import -window root "$shot"
quitProgram "$pid" 0
