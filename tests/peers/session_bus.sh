#!/bin/sh
# Runs a command with a session bus of its own, as dbus-run-session does, except that the bus ends with
# the command however the command, or whoever started it, ends: the daemon's parent-death signal points
# at this process, which becomes the command. (dbus-run-session's daemon outlives a dbus-run-session that
# is killed, and so does the command.) The daemon, and the services it starts, have this environment.
#
# Usage: session_bus.sh command [argument ...]
set -eu
folder=$(mktemp -d "${TMPDIR:-/tmp}/sorvel-session-bus-XXXXXX")
: >"$folder/address"
# In /tmp whatever TMPDIR is: a socket's path may not be longer than 108 bytes.
setpriv --pdeathsig TERM -- "$(dirname "$0")/while_parent.sh" $$ \
    dbus-daemon --session --nofork --nopidfile --print-address=3 --address=unix:tmpdir=/tmp \
    3>"$folder/address" 2>"$folder/log" &
daemon=$!
for _ in $(seq 1200); do
    if [ "$(wc -l <"$folder/address")" -ge 1 ] || ! kill -0 "$daemon" 2>/dev/null; then
        break
    fi
    sleep 0.05
done
DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p "$folder/address")
if [ -z "$DBUS_SESSION_BUS_ADDRESS" ]; then
    echo "session_bus.sh: dbus-daemon did not start:" >&2
    cat "$folder/log" >&2
    rm -rf "$folder"
    exit 1
fi
rm -rf "$folder"
export DBUS_SESSION_BUS_ADDRESS
exec "$@"
