# Sourced by the display scripts that drive a harness through its standard input. With $scratch set:
# startHarness OUT ARGUMENT... starts $harness with its standard input on a pipe of ours (closing it
# makes the harness leave) and its output in OUT; stopHarness closes the pipe and waits up to 10 s for
# the harness to leave before it is killed. $pid is the running harness, empty when none.
pid=

startHarness() {
    local out=$1
    shift
    rm -f "$scratch/control"
    mkfifo -m 600 "$scratch/control"
    "$harness" "$@" < "$scratch/control" > "$out" 2> "$out.err" &
    pid=$!
    exec 3> "$scratch/control"
}

stopHarness() {
    [ -n "$pid" ] || return 0
    exec 3>&-
    for _ in $(seq 100); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    pid=
}
