#!/usr/bin/env bash
# Runs a command as a native Wayland client of a weston of its own, for the window tests: weston's x11
# backend draws into the X display the script runs on (own_display.sh gives it), so that xdotool's pointer and
# keys on that display reach the Wayland windows as real input. The desktop shell places windows where
# it likes below its panel along the top of the 1200 × 800 output; a test that needs to know where its
# window is makes it nearly as large as the output.
#
# Usage: wayland_display.sh COMMAND [ARGUMENT ...]
# Meant to run on an X display. The command runs with WAYLAND_DISPLAY and QT_QPA_PLATFORM=wayland;
# weston is stopped after it. Exits with the command's status; fails when weston does not come up.
set -uo pipefail

# The compositor's socket goes in this folder: in /tmp, whatever TMPDIR is, so that its path stays
# within the 108 bytes a Unix socket's name may have.
runtime=$(mktemp -d /tmp/sorvel-wayland-XXXXXX)
socket=wayland-test
cleanup() {
    [ -n "${weston:-}" ] && kill "$weston" 2>/dev/null && wait "$weston" 2>/dev/null
    rm -rf "$runtime"
}
trap cleanup EXIT

# It ends with this script however the script ends (killed with the test among others).
XDG_RUNTIME_DIR=$runtime setpriv --pdeathsig TERM -- "$(dirname "$0")/while_parent.sh" $$ \
    weston --backend=x11-backend.so --use-pixman --no-config --width=1200 --height=800 --socket="$socket" \
    --idle-time=0 --log="$runtime/weston.log" &
weston=$!
for _ in $(seq 200); do
    [ -S "$runtime/$socket" ] && break
    if ! kill -0 "$weston" 2>/dev/null; then
        cat "$runtime/weston.log" >&2
        echo "weston did not start" >&2
        exit 1
    fi
    sleep 0.05
done
if [ ! -S "$runtime/$socket" ]; then
    echo "weston made no socket" >&2
    exit 1
fi
# The compositor's X window takes the keys that xdotool sends.
output=$(xdotool search --classname "^weston" 2>/dev/null | head -1)
if [ -z "$output" ]; then
    echo "weston's window is not on the X display" >&2
    exit 1
fi
xdotool windowfocus "$output"

XDG_RUNTIME_DIR=$runtime WAYLAND_DISPLAY=$runtime/$socket QT_QPA_PLATFORM=wayland "$@"
status=$?
if [ "$status" -ne 0 ]; then
    tail -20 "$runtime/weston.log" >&2
fi
exit "$status"
