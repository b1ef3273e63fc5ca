#!/bin/sh
# Runs a command in a network namespace of its own in which only the loopback interface is up: what the
# command sends to the network (the network browser's multicast probes among it) reaches nothing outside
# this machine, while its peers on loopback, the file system and unix sockets bound to a path (a session
# bus, an X display's socket file, a Wayland socket) stay as they are. The command runs with the same
# user and group ids as the caller: root makes the namespace directly; an ordinary user makes it in a
# user namespace where it is root long enough to bring loopback up, then, in a user namespace inside
# that one, is itself again.
#
# SORVEL_TEST_OFFLINE=1 tells what runs there that it is offline already (tests/Sorvel/DisplayRunSupport.h
# starts programs there directly then).
#
# Usage: offline.sh command [argument ...]
set -eu
export SORVEL_TEST_OFFLINE=1
if [ "$(id -u)" -eq 0 ]; then
    exec unshare --net -- sh -c 'ip link set lo up && exec "$@"' offline "$@"
fi
exec unshare --user --map-root-user --net -- sh -c \
    'ip link set lo up && user=$1 group=$2 && shift 2 && exec unshare --user --map-user="$user" --map-group="$group" -- "$@"' \
    offline "$(id -u)" "$(id -g)" "$@"
