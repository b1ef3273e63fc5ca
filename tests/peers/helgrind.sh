#!/usr/bin/env bash
# Runs a test program under Valgrind's Helgrind and fails when the program fails or Helgrind reports a
# data race; its other reports (a condition signalled without its lock held, which the kit does on
# purpose) do not count.
#
# Valgrind runs one thread at a time; without its fair scheduling a thread that spins (a test's asker
# looping on an atomic) can take the lock back every time it lets go and starve the others for good.
#
# Usage: helgrind.sh PROGRAM [ARGUMENT ...]
set -uo pipefail
report=$(mktemp)
trap 'rm -f "$report"' EXIT
valgrind --tool=helgrind --fair-sched=yes --log-file="$report" "$@"
status=$?
if grep -q "Possible data race" "$report"; then
    grep -A24 "Possible data race" "$report" | head -n 120
    exit 1
fi
if [ "$status" -ne 0 ]; then
    cat "$report"
fi
exit "$status"
