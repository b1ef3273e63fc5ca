#!/usr/bin/env bash
# Quits the program while a copy between its two panes runs, on a display and a session bus of the
# test's own: the left pane's item whose name starts with LETTER is copied with F5 to the right pane,
# and once WATCHED (the right pane's folder, empty before) holds something, the quit signal comes. Quitting with a
# transfer running asks first; "Quit Anyway" is chosen with the keyboard, which cancels the transfer.
#
# With SORVEL_QUIT_FREEZE set to a process id, every process below it (a server's sessions) is stopped
# with SIGSTOP once the copy runs, so that the server answers nothing more, and continued at the end;
# with SORVEL_PRELOAD set, that library is preloaded into the program.
#
# Usage: quit_during_transfer_on_display.sh PROGRAM WINDOW_TITLE LETTER WATCHED AGENT_SOCKET
# Meant to run on an X display and a session bus of its own. Prints "copying" (and "frozen"), then
# "quit took N ms" from the choice that quit and "exit N" with the program's status last.
set -uo pipefail

program=$1 title=$2 letter=$3 watched=$4 agent=$5
peers=$(dirname "$0")

source "$peers/preload.sh"
SSH_AUTH_SOCK=$agent preloaded "$program" &
pid=$!
source "$peers/quit_program.sh"

frozen=()
below() {
    local child
    for child in $(cat /proc/"$1"/task/*/children 2>/dev/null); do
        echo "$child"
        below "$child"
    done
}
thaw() {
    [ ${#frozen[@]} -gt 0 ] && kill -CONT "${frozen[@]}" 2>/dev/null
}
trap thaw EXIT

# waitFor TEST...: up to 120 s for the condition to hold.
waitFor() {
    for _ in $(seq 1200); do
        if "$@"; then
            return 0
        fi
        sleep 0.1
    done
    return 1
}
started() { [ -n "$(ls -A "$watched" 2>/dev/null)" ]; }

window=$(timeout 120 xdotool search --sync --onlyvisible --name "^${title}\$" | head -1)
if [ -z "$window" ]; then
    echo "the window \"$title\" did not show" >&2
    kill "$pid" 2>/dev/null
    exit 1
fi
# The panes list their servers' folders once connected: the item to copy is typed for until the copy
# begins (a key pressed before the listing came selects nothing).
begun=
for _ in $(seq 12); do
    xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
    eval "$(xdotool getwindowgeometry --shell "$window")"
    xdotool mousemove --window "$window" $((WIDTH * 35 / 100)) $((HEIGHT * 80 / 100)) click 1
    sleep 0.3
    xdotool key --clearmodifiers "$letter"
    sleep 0.3
    xdotool key --clearmodifiers F5
    for _ in $(seq 100); do
        if started; then
            begun=1
            break 2
        fi
        sleep 0.1
    done
done
if [ -z "$begun" ]; then
    [ -n "${SORVEL_QUIT_SHOT:-}" ] && import -window root "$SORVEL_QUIT_SHOT"
    echo "F5 started no copy to $watched" >&2
    quitProgram "$pid" 1
fi
echo copying
if [ -n "${SORVEL_QUIT_FREEZE:-}" ]; then
    frozen=($(below "$SORVEL_QUIT_FREEZE"))
    if [ ${#frozen[@]} -eq 0 ] || ! kill -STOP "${frozen[@]}"; then
        echo "nothing below $SORVEL_QUIT_FREEZE to freeze" >&2
        quitProgram "$pid" 1
    fi
    echo frozen
fi
# Quitting with a copy running asks first. The keyboard picks "Quit Anyway" beside the default button;
# which side it stands on is the style's choice, so a pick that let the copy go on is taken back by
# asking again and picking the other side.
alert() { xdotool search --onlyvisible --name '^Sorvel$' 2>/dev/null | head -1; }
for keys in Tab shift+Tab Tab shift+Tab; do
    kill -0 "$pid" 2>/dev/null || break
    dbus-send --session --type=signal / vantrel.Sorvel.quit
    id=
    for _ in $(seq 300); do
        id=$(alert)
        [ -n "$id" ] && break
        kill -0 "$pid" 2>/dev/null || break 2
        sleep 0.1
    done
    [ -n "$id" ] || break
    xdotool windowactivate --sync "$id" 2>/dev/null || xdotool windowfocus --sync "$id"
    quitStarted=$(date +%s%3N)
    xdotool key --clearmodifiers "$keys" space
    # Quitting: the alert goes and the program ends; the other button: the alert goes and it runs on.
    for _ in $(seq 50); do
        kill -0 "$pid" 2>/dev/null || break 2
        [ -z "$(alert)" ] && break
        sleep 0.1
    done
    sleep 2
done
quitProgram "$pid" 0
