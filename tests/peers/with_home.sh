#!/usr/bin/env bash
# Runs a command with HOME_DIR as the current user's home folder, both in the user database (where
# OpenSSH's tools look it up) and in $HOME (which glob(3) uses for "~", as in ssh's Include lines). The
# command runs in a private mount namespace over a copy of /etc/passwd, so nothing outside it changes.
# Needs root.
#
# Usage: with_home.sh HOME_DIR command [argument ...]
set -euo pipefail

home=$(cd "$1" && pwd)
shift
passwd="$home/.passwd"
awk -F: -v OFS=: -v uid="$(id -u)" -v home="$home" '$3 == uid { $6 = home } { print }' /etc/passwd >"$passwd"
export HOME="$home"
exec unshare --mount --propagation private -- \
    sh -c 'mount --bind "$1" /etc/passwd && shift && exec "$@"' with_home "$passwd" "$@"
