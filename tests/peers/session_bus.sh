#!/bin/sh
# Runs a command with a session bus of its own, as dbus-run-session does, except that the bus ends with
# the command however the command, or whoever started it, ends. (dbus-run-session's daemon outlives a
# dbus-run-session that is killed, and so does the command.) The daemon, and the services it starts,
# have this environment.
#
# Usage: session_bus.sh command [argument ...]
set -eu
. "$(dirname "$0")/peer_of_this_shell.sh"
# In /tmp whatever TMPDIR is: a socket's path may not be longer than 108 bytes.
peerOfThisShell dbus-daemon --session --nofork --nopidfile --print-address=3 --address=unix:tmpdir=/tmp
export DBUS_SESSION_BUS_ADDRESS="$first"
exec "$@"
