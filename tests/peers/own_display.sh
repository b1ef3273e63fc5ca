#!/bin/sh
# Runs a command on an X server of its own (Xvfb, 1600 x 1000 at 24 bits, or the size SORVEL_SCREEN
# gives, such as 1280x720x24) in this network namespace.
# The server takes its display number itself (-displayfd): the first one free here, never a number
# guessed free before a server takes it. It listens only on its abstract socket, which no other network
# namespace reaches: a server of another namespace (every offline run has one of its own) takes its
# number without a lock file and would take over a socket file in /tmp of the same number. The server
# ends with the command however the command, or whoever started it, ends.
# So the servers of the offline runs are all display 0, and each compiles its keymap into the one file
# /var/lib/xkb/server-0.xkm, which it reads back and removes: servers starting side by side would read
# or remove each other's and fail. Each server has that folder to itself, a memory file system in a
# mount namespace of its own (for an ordinary user, in a user namespace of its own too, where it is
# root).
#
# Usage: own_display.sh command [argument ...]
set -eu
. "$(dirname "$0")/peer_of_this_shell.sh"
if [ "$(id -u)" -eq 0 ]; then
    ownMounts="unshare --mount --propagation private --"
else
    ownMounts="unshare --user --map-root-user --mount --propagation private --"
fi
# shellcheck disable=SC2016,SC2086
peerOfThisShell $ownMounts sh -c 'mount -t tmpfs -o size=4m,mode=0755 sorvel-xkb /var/lib/xkb && exec "$@"' \
    own-keymaps Xvfb -displayfd 3 -screen 0 "${SORVEL_SCREEN:-1600x1000x24}" -nolisten tcp -nolisten unix
export DISPLAY=":$first"
exec "$@"
