# Sourced by the peers that run with an account of their own: copies of the system's passwd and group
# with USER added under a user id nobody else has, from START on, into FOLDER; sets account_uid.
#
# Usage: write_account_files FOLDER USER START
write_account_files() {
    local folder=$1 user=$2
    account_uid=$3
    while cut -d: -f3 /etc/passwd | grep -qx "$account_uid" || cut -d: -f3 /etc/group | grep -qx "$account_uid"; do
        account_uid=$((account_uid + 1))
    done
    { grep -v "^$user:" /etc/passwd; echo "$user:x:$account_uid:$account_uid:sorvel test account:/:/bin/sh"; } >"$folder/passwd"
    { grep -v "^$user:" /etc/group; echo "$user:x:$account_uid:"; } >"$folder/group"
    chmod 0644 "$folder/passwd" "$folder/group"
}
