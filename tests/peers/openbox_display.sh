#!/usr/bin/env bash
# Runs a command on the X display the script runs on (own_display.sh gives it) with openbox managing its
# windows, for the window tests that need a window manager's frames around the windows: title bars, and
# windows placed through the manager. Openbox's settings and caches go in a scratch home of its own.
#
# Usage: openbox_display.sh COMMAND [ARGUMENT ...]
# Exits with the command's status; fails when openbox cannot run. The command checks for itself that
# its windows are framed: openbox also takes over windows mapped before it came up.
set -uo pipefail

home=$(mktemp -d /tmp/sorvel-openbox-XXXXXX)
cleanup() {
    [ -n "${openbox:-}" ] && kill "$openbox" 2>/dev/null && wait "$openbox" 2>/dev/null
    rm -rf "$home"
}
trap cleanup EXIT

if ! command -v openbox >/dev/null; then
    echo "openbox is not installed (scripts/install-deps installs it)" >&2
    exit 1
fi
# It ends with this script however the script ends (killed with the test among others).
HOME=$home XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache \
    setpriv --pdeathsig TERM -- "$(dirname "$0")/while_parent.sh" $$ openbox --sm-disable \
    >"$home/openbox.log" 2>&1 &
openbox=$!
sleep 0.2
if ! kill -0 "$openbox" 2>/dev/null; then
    cat "$home/openbox.log" >&2
    echo "openbox did not start" >&2
    exit 1
fi

"$@"
status=$?
if [ "$status" -ne 0 ]; then
    tail -20 "$home/openbox.log" >&2
fi
exit "$status"
