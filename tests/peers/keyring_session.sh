#!/usr/bin/env bash
# Runs a command inside a private D-Bus session bus with a private home folder, for the tests of the
# keychain against the desktop's Secret Service.
#
# Usage: keyring_session.sh service|absent command [argument ...]
#
# "service": gnome-keyring-daemon provides the Secret Service on the bus, its login collection created
# and unlocked with a test password read on its standard input; secret-tool and gdbus reach it through
# the same bus. "absent": no session bus at all (no address, no display to start one from, an empty
# runtime folder), so no Secret Service can be reached. Either way no display is set, so no unlock
# prompt can show. Exits with the command's status; the session and the daemon end with it.
set -euo pipefail

mode=$1
shift
dir=$(mktemp -d "${TMPDIR:-/tmp}/sorvel-keyring-XXXXXX")
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/home" "$dir/runtime"
chmod 0700 "$dir/runtime"
export HOME="$dir/home" XDG_RUNTIME_DIR="$dir/runtime"
export XDG_DATA_HOME="$dir/home/.local/share" XDG_CONFIG_HOME="$dir/home/.config"
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS

case "$mode" in
absent)
    SORVEL_KEYRING_SESSION=absent "$@"
    ;;
service)
    # Inside the session: start the keyring, wait until it owns its name, run the command, stop it.
    SORVEL_KEYRING_SESSION=service dbus-run-session -- bash -c '
        set -u
        printf "%s" "sorvel-test-keyring" |
            gnome-keyring-daemon --foreground --unlock --components=secrets >"$XDG_RUNTIME_DIR/keyring.log" 2>&1 &
        keyring=$!
        owned() {
            gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
                --method org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets 2>/dev/null | grep -q true
        }
        for _ in $(seq 600); do
            owned && break
            kill -0 "$keyring" 2>/dev/null || break
            sleep 0.05
        done
        if ! owned; then
            echo "gnome-keyring-daemon did not start:" >&2
            cat "$XDG_RUNTIME_DIR/keyring.log" >&2
            exit 1
        fi
        status=0
        "$@" || status=$?
        kill "$keyring" 2>/dev/null || true
        wait "$keyring" 2>/dev/null || true
        exit "$status"
    ' keyring_session "$@"
    ;;
*)
    echo "usage: keyring_session.sh service|absent command [argument ...]" >&2
    exit 2
    ;;
esac
