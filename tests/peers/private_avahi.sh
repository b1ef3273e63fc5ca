#!/usr/bin/env bash
# Runs avahi-daemon with a configuration of its own on a private system bus, inside the caller's network
# namespace, on the interfaces given; prints the bus address once the daemon has taken its name. The
# daemon's pid file and runtime folder are a private mount, so a daemon of the machine is untouched, and
# so is the bus's socket folder: a socket's path may not be longer than 99 bytes, which DIR, deep in the
# test's temporary folder, may well be. Needs root, and a mount namespace of its own (unshare -m) around
# it. Stops both when killed.
#
# Usage: private_avahi.sh DIR HOSTNAME INTERFACE[,INTERFACE...]
set -euo pipefail

dir=$(cd "$1" && pwd)
hostname=$2
interfaces=$3

cat >"$dir/system-bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=/run/dbus/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
CONF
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
dbus-daemon --config-file="$dir/system-bus.conf" --nofork --nopidfile &
bus=$!
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=/run/dbus/system_bus_socket"
for _ in $(seq 200); do [ -S /run/dbus/system_bus_socket ] && break; sleep 0.05; done
avahi-daemon -f "$dir/avahi-daemon.conf" --no-drop-root --no-chroot --no-rlimits --no-proc-title 2>"$dir/avahi.log" &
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
