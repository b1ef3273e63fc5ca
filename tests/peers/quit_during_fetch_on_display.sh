#!/usr/bin/env bash
# Quits the program while the network browser's request for a device's name hangs: loopback, in the
# test's own network namespace, is made to carry multicast, a WS-Discovery device there answers the
# program's probe with a metadata address that never answers, and once the request has come the quit
# signal comes. With SORVEL_PRELOAD set, that library is preloaded into the program.
#
# Usage: quit_during_fetch_on_display.sh PROGRAM FOLDER   (FOLDER receives the device's log)
# Meant to run offline (tests/peers/offline.sh) on an X display and a session bus of its own, as root.
# Prints "fetching", then "quit took N ms" and "exit N" with the program's status last.
set -uo pipefail

program=$1 folder=$2
peers=$(dirname "$0")
if ! ip link set lo multicast on || ! ip route replace 224.0.0.0/4 dev lo; then
    echo "loopback cannot carry multicast here" >&2
    exit 1
fi
# The device ends with this script however the script ends (killed with the test among others).
setpriv --pdeathsig TERM -- "$peers/while_parent.sh" $$ \
    python3 "$peers/wsd_responder.py" --multicast 127.0.0.1 --mode silent --http-port-file "$folder/http-port" \
    --log "$folder/device.log" &
device=$!
trap 'kill "$device" 2>/dev/null; wait "$device" 2>/dev/null' EXIT
logged() { grep -q "$1" "$folder/device.log" 2>/dev/null; }
for _ in $(seq 300); do
    logged listening && break
    sleep 0.1
done

source "$peers/preload.sh"
preloaded "$program" &
pid=$!
source "$peers/quit_program.sh"
for _ in $(seq 1200); do
    logged "request /silent" && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
if ! logged "request /silent"; then
    echo "the program asked the device nothing" >&2
    quitProgram "$pid" 1
fi
echo fetching
quitProgram "$pid" 0
