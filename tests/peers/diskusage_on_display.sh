#!/usr/bin/env bash
# Drives the disk-usage window (tests/harness/DiskUsageHarness.cpp) on a display of the test's own.
# First on the live data source: Ctrl+R scans FOLDER, then a loop-mounted ext4 image in SCRATCH joins
# the volume picker and leaves it again when it is unmounted. Then on the preview source, whose scans
# take a while: Ctrl+R starts one and Escape cancels it.
#
# Usage: diskusage_on_display.sh HARNESS FOLDER SCRATCH [SHOT_PREFIX]
# Meant to run on an X display of its own. Prints the harness's lines of the live run, then "preview " and
# the lines of the preview run, then "exit 0", or a reason and "exit 1".
set -uo pipefail

harness=$1 folder=$2 scratch=$3 shots=${4:-}
export QT_QPA_PLATFORM=xcb
out=
mounted=
source "$(dirname "$0")/harness_pipe.sh"

finish() {
    stopHarness
    [ -n "$mounted" ] && umount "$mounted" 2>/dev/null
    echo "exit $1"
    exit "$1"
}
# Waits for a line matching $1, after the first line matching $2 when given.
waitFor() {
    local after=${2:-}
    for _ in $(seq 300); do
        if { if [ -n "$after" ]; then sed -n "/$after/,\$p" "$out"; else cat "$out"; fi; } | grep -q -- "$1"; then
            return 0
        fi
        sleep 0.1
    done
    cat "$out"
    echo "timed out waiting for: $1"
    finish 1
}
# Starts the harness and focuses its window.
start() {
    out=$1
    shift
    startHarness "$out" "$@"
    window=$(timeout 60 xdotool search --sync --onlyvisible --pid "$pid" | head -1)
    [ -n "$window" ] || { echo "the window did not show"; finish 1; }
    xdotool windowfocus --sync "$window"
}
shot() {
    [ -n "$shots" ] && import -window root "$shots-$1.png"
}

start "$scratch/live.out" --folder "$folder"
waitFor '^volumes: '
xdotool key ctrl+r
waitFor '^phase: done'
shot scanned

truncate -s 64M "$scratch/ext4.img"
mkfs.ext4 -q -F "$scratch/ext4.img" || { echo "mkfs.ext4 failed"; finish 1; }
mkdir -p "$scratch/mnt"
mount -o loop "$scratch/ext4.img" "$scratch/mnt" || { echo "the image could not be mounted"; finish 1; }
mounted=$scratch/mnt
waitFor "^volume: $scratch/mnt\$"
shot mounted
lists=$(grep -c '^volumes: ' "$out")
umount "$scratch/mnt" && mounted=
for _ in $(seq 300); do
    [ "$(grep -c '^volumes: ' "$out")" -gt "$lists" ] && break
    sleep 0.1
done
echo "after unmount"
stopHarness
cat "$scratch/live.out"

start "$scratch/preview.out" --preview
xdotool key ctrl+r
waitFor '^phase: scanning'
shot preview-scanning
xdotool key Escape
waitFor '^phase: idle' '^phase: scanning'
stopHarness
sed 's/^/preview /' "$scratch/preview.out"
finish 0
