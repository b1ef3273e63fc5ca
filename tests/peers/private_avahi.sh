#!/usr/bin/env bash
# Runs avahi-daemon with a configuration of its own on a private system bus, inside the caller's network
# namespace, on the interfaces given; prints the bus address once the daemon has taken its name. The
# daemon's pid file and runtime folder are a private mount, so a daemon of the machine is untouched, and
# so is the bus's socket folder: a socket's path may not be longer than 99 bytes, which DIR, deep in the
# test's temporary folder, may well be. Needs root, and a mount namespace of its own (unshare -m) around
# it. Stops both when it ends.
#
# Usage: private_avahi.sh DIR HOSTNAME INTERFACE[,INTERFACE...]
set -euo pipefail

dir=$(cd "$1" && pwd)
hostname=$2
interfaces=$3

cat >"$dir/avahi-daemon.conf" <<CONF
[server]
host-name=$hostname
use-ipv4=yes
use-ipv6=no
allow-interfaces=$interfaces
enable-dbus=yes
[wide-area]
enable-wide-area=no
[publish]
publish-addresses=yes
publish-hinfo=no
publish-workstation=no
CONF

mount -t tmpfs tmpfs /run/avahi-daemon
mkdir -p /run/dbus
mount -t tmpfs -o mode=0755 tmpfs /run/dbus
# Both end with this script however it ends (killed with the test among others).
peers=$(dirname "$0")
setpriv --pdeathsig KILL -- "$peers/while_parent.sh" $$ \
    dbus-daemon --config-file="$peers/system_bus.conf" --nofork --nopidfile &
bus=$!
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=/run/dbus/system_bus_socket"
for _ in $(seq 200); do [ -S /run/dbus/system_bus_socket ] && break; sleep 0.05; done
setpriv --pdeathsig KILL -- "$peers/while_parent.sh" $$ \
    avahi-daemon -f "$dir/avahi-daemon.conf" --no-drop-root --no-chroot --no-rlimits --no-proc-title \
    2>"$dir/avahi.log" &
daemon=$!
trap 'kill $daemon $bus 2>/dev/null; wait' EXIT TERM INT
for _ in $(seq 200); do
    if dbus-send --system --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.Avahi 2>/dev/null | grep -q true; then
        echo "$DBUS_SYSTEM_BUS_ADDRESS"
        wait $daemon
        exit 0
    fi
    sleep 0.05
done
echo "avahi-daemon did not start" >&2
cat "$dir/avahi.log" >&2
exit 1
