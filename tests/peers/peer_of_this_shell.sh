# Sourced by the scripts that start a peer for the command they then become (own_display.sh,
# session_bus.sh).
#
# peerOfThisShell COMMAND [ARGUMENT ...] starts COMMAND in the background with a parent-death signal that
# points at this shell, so that the peer ends with the command this shell becomes however that ends;
# waits until the peer writes a first line to descriptor 3 (Xvfb's display number, dbus-daemon's
# address) and sets `first` to it. When the peer ends first, says so with its output and fails.
peerOfThisShell() {
    folder=$(mktemp -d "${TMPDIR:-/tmp}/sorvel-peer-XXXXXX")
    : >"$folder/first"
    setpriv --pdeathsig TERM -- "$(dirname "$0")/while_parent.sh" $$ "$@" \
        3>"$folder/first" >"$folder/log" 2>&1 &
    peer=$!
    for _ in $(seq 1200); do
        if [ "$(wc -l <"$folder/first")" -ge 1 ] || ! kill -0 "$peer" 2>/dev/null; then
            break
        fi
        sleep 0.05
    done
    first=$(sed -n 1p "$folder/first")
    if [ -z "$first" ]; then
        echo "$(basename "$0"): $1 did not start:" >&2
        cat "$folder/log" >&2
        rm -rf "$folder"
        return 1
    fi
    rm -rf "$folder"
}
