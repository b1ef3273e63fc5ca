#!/bin/sh
# Holds the network and mount namespaces of one side of a test's local network; run under
# `unshare --net --mount --propagation private`. The side gets its own /run/dbus and /run/avahi-daemon,
# so that a system bus and an Avahi daemon of its own run there, an empty /etc/avahi/services for the
# services a test has that daemon publish, and its loopback interface comes up.
# Writes FOLDER/ready, then sleeps until the test ends it.
# Usage: lan_holder.sh FOLDER
set -eu
mkdir -p /run/dbus /run/avahi-daemon
mount -t tmpfs -o mode=0755 sorvel-lan /run/dbus
mount -t tmpfs -o mode=0755 sorvel-lan /run/avahi-daemon
mount -t tmpfs -o mode=0755 sorvel-lan /etc/avahi/services
ip link set lo up
: > "$1/ready"
exec sleep infinity
