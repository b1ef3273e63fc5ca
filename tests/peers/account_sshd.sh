#!/usr/bin/env bash
# Runs the loopback sshd of loopback_sshd.sh with one more account, a user who logs in by password, kept
# out of the machine's own user database: sshd runs in a private mount namespace in which the system's
# passwd, group and shadow files are copies with the account added, and its PAM service is a private one
# that checks the password with pam_unix (without its delay after a wrong one) and nothing else. Nothing
# outside the namespace changes, so parallel runs cannot collide and nothing is left to remove. Give
# "UsePAM yes" among the sshd_config lines for password and keyboard-interactive logins. Needs root (the
# mounts, and sshd itself).
#
# Usage: account_sshd.sh DIR USER PASSWORD [sshd_config line ...]
set -euo pipefail

dir=$(cd "$1" && pwd)
user=$2
password=$3
shift 3

etc="$dir/etc"
mkdir -p "$etc"
# shellcheck source=account_files.sh
. "$(dirname "$0")/account_files.sh"
write_account_files "$etc" "$user" 62000
hash=$(printf '%s' "$password" | openssl passwd -6 -stdin)
{ grep -v "^$user:" /etc/shadow; echo "$user:$hash:19000:0:99999:7:::"; } >"$etc/shadow"
chmod 0640 "$etc/shadow"
cat >"$etc/pam-sshd" <<'PAM'
auth     required pam_unix.so nodelay
account  required pam_unix.so
session  required pam_permit.so
password required pam_deny.so
PAM

# sshd reads authorized_keys as the user who logs in, and the account cannot enter the private folder:
# the keys reach sshd through a command that runs as root instead.
exec unshare --mount --propagation private -- bash -c '
    set -e
    etc=$1
    shift
    mount --bind "$etc/passwd" /etc/passwd
    mount --bind "$etc/group" /etc/group
    mount --bind "$etc/shadow" /etc/shadow
    mount --bind "$etc/pam-sshd" /etc/pam.d/sshd
    exec bash "$(dirname "$0")/loopback_sshd.sh" "$@"
' "$(dirname "$0")/account_sshd.sh" "$etc" "$dir" "$@" \
    "AuthorizedKeysCommand /bin/cat $dir/authorized_keys" "AuthorizedKeysCommandUser root"
