#!/usr/bin/env bash
# Runs Samba's smbd in the foreground on 127.0.0.1 at PORT with a configuration and state of its own in
# DIR: a guest share "public" and two shares "private" and "work" for USER, whose password is PASSWORD.
# The account lives in a private mount namespace (copies of passwd and group with it added), so nothing
# of the machine changes. Its sockets and pid files lie in a private /run/samba: a socket's path may not
# be longer than 107 bytes, which DIR, deep in the test's temporary folder, may well be. Needs root.
#
# Usage: loopback_smbd.sh DIR PORT USER PASSWORD
set -euo pipefail

dir=$(cd "$1" && pwd)
port=$2
user=$3
password=$4

mkdir -p "$dir/etc" "$dir/lock" "$dir/state" "$dir/cache" "$dir/private-dir" "$dir/pid" "$dir/public" \
    "$dir/private" "$dir/work"
# shellcheck source=account_files.sh
. "$(dirname "$0")/account_files.sh"
write_account_files "$dir/etc" "$user" 62100
chmod 0777 "$dir/public" "$dir/private" "$dir/work"

cat >"$dir/smb.conf" <<CONF
[global]
    server role = standalone server
    interfaces = 127.0.0.1
    bind interfaces only = yes
    smb ports = $port
    disable netbios = yes
    server min protocol = SMB2_02
    lock directory = /run/samba/lock
    state directory = $dir/state
    cache directory = $dir/cache
    private dir = $dir/private-dir
    pid directory = /run/samba/pid
    ncalrpc dir = /run/samba/ncalrpc
    log file = $dir/smbd.log
    passdb backend = tdbsam:$dir/private-dir/passdb.tdb
    map to guest = Bad User
    guest account = nobody
    load printers = no
    printing = bsd
    printcap name = /dev/null
    disable spoolss = yes
[public]
    path = $dir/public
    guest ok = yes
    read only = no
[private]
    path = $dir/private
    valid users = $user
    read only = no
[work]
    path = $dir/work
    valid users = $user
    read only = no
CONF

# A pid namespace of its own, ended with it: smbd starts samba-dcerpcd on demand, which leaves smbd's
# process group, and would otherwise outlive the peer.
exec unshare --mount --pid --fork --kill-child --propagation private -- bash -c '
    set -e
    dir=$1 user=$2 password=$3
    mount --bind "$dir/etc/passwd" /etc/passwd
    mount --bind "$dir/etc/group" /etc/group
    mkdir -p /run/samba
    mount -t tmpfs -o mode=0755 sorvel-smbd /run/samba
    mkdir /run/samba/lock /run/samba/pid
    printf "%s\n%s\n" "$password" "$password" | smbpasswd -c "$dir/smb.conf" -s -a "$user" >/dev/null
    exec smbd --foreground --no-process-group --debug-stdout -d 1 --configfile="$dir/smb.conf"
' loopback_smbd "$dir" "$user" "$password"
