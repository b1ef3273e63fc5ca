#!/usr/bin/env bash
# Runs Dropbear's SSH server on loopback for the tests, everything in one private folder.
#
# Usage: loopback_dropbear.sh DIR [--sftp-server FILE] [dropbear argument ...]
#
# Makes in DIR (once) host keys of the three types with dropbearkey (host_ed25519, host_ecdsa,
# host_rsa, each with its one-line public form in host_TYPE.pub), a client key (client_ed25519) and
# authorized_keys holding it; picks a free port on 127.0.0.1 and writes it to DIR/port; then becomes
# `dropbear -F -E -p 127.0.0.1:PORT -r ...` with the arguments given after DIR (`-W 8192`, `-s`, ...),
# logging to stderr. The current user logs in with the client key. Stop it with SIGTERM. Run again
# with the same DIR to start over on a fresh port.
#
# Dropbear has no option for the authorized_keys file: it reads ~USER/.ssh/authorized_keys of the
# user who logs in. So it runs in a private mount namespace in which /etc/passwd is a copy that gives
# the current user DIR/home as home folder, holding .ssh/authorized_keys; the real home folder is never
# touched. With --sftp-server FILE, FILE is bind-mounted over OpenSSH's sftp-server (which Dropbear
# starts for the "sftp" subsystem) in that namespace only: a server whose SFTP server will not start.
# Nothing outside the namespace changes. Needs root (the mounts).
set -euo pipefail

dir=$(cd "$1" && pwd)
shift
sftp_server=""
if [ "${1:-}" = "--sftp-server" ]; then
    sftp_server=$(realpath "$2")
    shift 2
fi

key() { # type bits file
    if [ ! -f "$3" ]; then
        dropbearkey -t "$1" ${2:+-s "$2"} -f "$3" >/dev/null
        dropbearkey -y -f "$3" | grep -E '^(ssh-|ecdsa-)' >"$3.pub"
    fi
}
key ed25519 '' "$dir/host_ed25519"
key ecdsa 256 "$dir/host_ecdsa"
key rsa 2048 "$dir/host_rsa"
[ -f "$dir/client_ed25519" ] || ssh-keygen -q -t ed25519 -N '' -C "sorvel-test" -f "$dir/client_ed25519"

# The home folder Dropbear sees: it wants the folder, .ssh and the file owned by the user and writable
# by nobody else. authorized_keys is kept across runs, with any key a test added to it.
user=$(id -un)
home="$dir/home"
mkdir -p "$home/.ssh"
chmod 0700 "$home" "$home/.ssh"
if [ ! -f "$home/.ssh/authorized_keys" ]; then
    cp "$dir/client_ed25519.pub" "$home/.ssh/authorized_keys"
fi
chmod 0600 "$home/.ssh/authorized_keys"
chown "$(id -u):$(id -g)" "$home" "$home/.ssh" "$home/.ssh/authorized_keys"

mkdir -p "$dir/etc"
awk -F: -v OFS=: -v user="$user" -v home="$home" '$1 == user { $6 = home } { print }' /etc/passwd >"$dir/etc/passwd"
chmod 0644 "$dir/etc/passwd"

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
rm -f "$dir/port"
echo "$port" >"$dir/port.tmp"
mv "$dir/port.tmp" "$dir/port"

exec unshare --mount --propagation private -- bash -c '
    set -e
    dir=$1 port=$2 sftp_server=$3
    shift 3
    mount --bind "$dir/etc/passwd" /etc/passwd
    if [ -n "$sftp_server" ]; then
        mount --bind "$sftp_server" /usr/lib/openssh/sftp-server
    fi
    exec dropbear -F -E -p "127.0.0.1:$port" -P "$dir/dropbear.pid" \
        -r "$dir/host_ed25519" -r "$dir/host_ecdsa" -r "$dir/host_rsa" "$@"
' loopback_dropbear.sh "$dir" "$port" "$sftp_server" "$@"
