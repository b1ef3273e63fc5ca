#!/usr/bin/env bash
# Connects the program to a server as a user does, on a display and a session bus of the test's own:
# Ctrl+K in the window, the connect sheet filled in with the keyboard (host, port, user; the agent of
# SSH_AUTH_SOCK authenticates), Return; then Return on the unknown-server alert ("Trust and Connect").
# Waits until the window is titled after the server's home folder, takes a screenshot and quits.
#
# Usage: connect_on_display.sh PROGRAM WINDOW_TITLE AGENT_SOCKET HOST PORT USER HOME_TITLE SHOT
# Meant to run on an X display and a session bus of its own. Prints "exit N" with the program's status last.
set -uo pipefail

program=$1 title=$2 agent=$3 host=$4 port=$5 user=$6 home_title=$7 shot=$8

SSH_AUTH_SOCK=$agent "$program" &
pid=$!
source "$(dirname "$0")/quit_program.sh"
# The visible windows named NAME, one id a line.
windows() {
    xdotool search --onlyvisible --name "^$1\$" 2>/dev/null
}
# Waits up to LIMIT tenths of a second (120 s by default: a start on a loaded machine is slow) for a
# visible window named NAME that is not SKIP; sets `found` to its id. It runs in this shell, not in a
# subshell that would wait on if this script were killed.
waitForWindow() {
    local name=$1 skip=${2:-} limit=${3:-1200} id
    found=
    for _ in $(seq "$limit"); do
        for id in $(windows "$name"); do
            if [ "$id" != "$skip" ]; then
                found=$id
                return 0
            fi
        done
        sleep 0.1
    done
    [ "$limit" -ge 1200 ] && echo "no window \"$name\" showed" >&2
    return 1
}

waitForWindow "$title" || quitProgram "$pid" 1
window=$found
# A key pressed while the window is still taking the focus can be lost: Ctrl+K is pressed again until
# the sheet shows.
sheet=
for _ in $(seq 24); do
    xdotool windowfocus --sync "$window"
    xdotool key ctrl+k
    waitForWindow Sorvel "" 50 && sheet=$found && break
done
[ -n "$sheet" ] || { echo "no connect sheet showed after Ctrl+K" >&2; quitProgram "$pid" 1; }
xdotool windowfocus --sync "$sheet"
# The name field has the focus (an empty name is the host's); Tab goes on to the host, the port, the user.
xdotool key Tab
xdotool type --delay 20 "$host"
xdotool key Tab ctrl+a
xdotool type --delay 20 "$port"
xdotool key Tab ctrl+a
xdotool type --delay 20 "$user"
xdotool key Return
waitForWindow Sorvel "$sheet" || quitProgram "$pid" 1
xdotool windowfocus --sync "$found"
xdotool key Return
waitForWindow "$home_title" || quitProgram "$pid" 1
# The listing fills in right after the title changes; the screenshot is kept for people to look at.
sleep 1
import -window root "$shot"
quitProgram "$pid" 0
