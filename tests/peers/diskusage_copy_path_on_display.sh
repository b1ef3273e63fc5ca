#!/usr/bin/env bash
# Copy Path of the disk-usage window (tests/harness/DiskUsageHarness.cpp) read back from the X clipboard
# with xclip: the harness shows FOLDER (and so scans it), copies the path of outline row ROW, and
# while it still owns the clipboard the text/uri-list target is written to OUT_URIS and the text
# target to OUT_TEXT.
#
# Usage: diskusage_copy_path_on_display.sh HARNESS FOLDER ROW SCRATCH OUT_URIS OUT_TEXT
# Meant to run on an X display of its own. Prints the harness's lines, then "exit 0", or a reason and
# "exit 1".
set -uo pipefail

harness=$1 folder=$2 row=$3 scratch=$4 uris=$5 text=$6
export QT_QPA_PLATFORM=xcb
out=$scratch/copy.out

source "$(dirname "$0")/harness_pipe.sh"
startHarness "$out" --show "$folder"
finish() {
    stopHarness
    cat "$out"
    echo "exit $1"
    exit "$1"
}
waitFor() {
    for _ in $(seq 300); do
        grep -q -- "$1" "$out" && return 0
        sleep 0.1
    done
    echo "timed out waiting for: $1"
    finish 1
}

waitFor '^phase: done'
waitFor '^row: '
echo "copy $row" >&3
waitFor "^copied: $row\$"
xclip -o -selection clipboard -t text/uri-list > "$uris" 2>/dev/null || { echo "no text/uri-list"; finish 1; }
xclip -o -selection clipboard -t UTF8_STRING > "$text" 2>/dev/null || { echo "no text"; finish 1; }
finish 0
