#!/usr/bin/env bash
# Runs OpenSSH's sshd on loopback for the tests, everything in one private folder.
#
# Usage: loopback_sshd.sh DIR [sshd_config line ...]
#
# Makes in DIR (once) host keys of the three types (host_ed25519, host_ecdsa, host_rsa), a client key
# (client_ed25519) and authorized_keys holding it; picks a free port on 127.0.0.1; writes sshd_config,
# with the extra lines given after DIR first (sshd keeps the first value of a keyword, so they win
# over the defaults below; a Match block cannot be given this way, and a "Subsystem sftp" line given
# replaces the default one, which sshd would refuse twice), and the port to DIR/port; then becomes
# `sshd -D -e -f DIR/sshd_config`, logging to stderr. The current user logs in with the client key.
# Stop it with SIGTERM. Run again with the same DIR to start over on a fresh port.
set -euo pipefail

dir=$(cd "$1" && pwd)
shift

# As root, sshd wants its privilege-separation folder.
if [ "$(id -u)" -eq 0 ] && [ ! -d /run/sshd ]; then
    mkdir -p -m 0755 /run/sshd
fi

key() { # type bits file
    [ -f "$3" ] || ssh-keygen -q -t "$1" ${2:+-b "$2"} -N '' -C "sorvel-test" -f "$3"
}
key ed25519 '' "$dir/host_ed25519"
key ecdsa 256 "$dir/host_ecdsa"
key rsa 2048 "$dir/host_rsa"
key ed25519 '' "$dir/client_ed25519"
# Kept across runs, with any key a test added to it.
if [ ! -f "$dir/authorized_keys" ]; then
    cp "$dir/client_ed25519.pub" "$dir/authorized_keys"
    chmod 0600 "$dir/authorized_keys"
fi

sftp_subsystem="Subsystem sftp /usr/lib/openssh/sftp-server"
for line in "$@"; do
    case "$line" in
    "Subsystem sftp "*) sftp_subsystem="" ;;
    esac
done

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')

{
    for line in "$@"; do
        echo "$line"
    done
    echo "Port $port"
    echo "ListenAddress 127.0.0.1"
    echo "HostKey $dir/host_ed25519"
    echo "HostKey $dir/host_ecdsa"
    echo "HostKey $dir/host_rsa"
    echo "PidFile none"
    echo "AuthorizedKeysFile $dir/authorized_keys"
    echo "StrictModes no"
    echo "UsePAM no"
    echo "PasswordAuthentication no"
    echo "KbdInteractiveAuthentication no"
    echo "PermitRootLogin prohibit-password"
    [ -z "$sftp_subsystem" ] || echo "$sftp_subsystem"
    echo "LogLevel VERBOSE"
    # bash reads ~/.bashrc for a command sshd starts only in a top-level shell (SHLVL below 1): so
    # commands run without the account's startup files, whatever they do.
    echo "SetEnv SHLVL=1"
} >"$dir/sshd_config"

rm -f "$dir/port"
echo "$port" >"$dir/port.tmp"
mv "$dir/port.tmp" "$dir/port"

exec /usr/sbin/sshd -D -e -f "$dir/sshd_config"
