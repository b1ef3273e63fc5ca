#!/usr/bin/env bash
# Runs the program on an X display and a session bus of its own for a test, takes a screenshot of the
# screen once its window shows, then asks it to quit with the quit signal and waits for it to end.
#
# Usage: shell_on_display.sh PROGRAM WINDOW_TITLE SCREENSHOT [ARGUMENT ...]
#
# Meant to run on an X display and a session bus of its own. Prints
# "exit N" with the program's exit status last; fails when the window does not show within 60 s or
# the program does not end within 30 s of the quit signal.
set -uo pipefail

program=$1 title=$2 shot=$3
shift 3

"$program" "$@" &
pid=$!

if ! timeout 60 xdotool search --sync --onlyvisible --name "^${title}\$" >/dev/null; then
    echo "the window \"$title\" did not show" >&2
    kill "$pid" 2>/dev/null
    exit 1
fi
# The listings fill in right after the window shows; the screenshot is kept for people to look at.
sleep 1
import -window root "$shot"

dbus-send --session --type=signal / vantrel.Sorvel.quit
for _ in $(seq 300); do
    if ! kill -0 "$pid" 2>/dev/null; then
        wait "$pid"
        echo "exit $?"
        exit 0
    fi
    sleep 0.1
done
echo "the program did not quit" >&2
kill "$pid" 2>/dev/null
exit 1
