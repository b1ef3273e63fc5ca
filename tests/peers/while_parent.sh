#!/bin/sh
# Goes on to the command only while its parent is still the process PARENT, for a peer that a script
# starts with a parent-death signal (setpriv --pdeathsig): setpriv sets the signal after it starts, so
# a script that ended in between never sent it, and the peer would run on alone.
#
# Usage: setpriv --pdeathsig SIGNAL -- while_parent.sh PARENT command [argument ...]
test "$PPID" = "$1" || exit 1
shift
exec "$@"
