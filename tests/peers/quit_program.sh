# Sourced by the display scripts. quitProgram PID STATUS: asks the program to quit with the quit signal,
# waits up to 60 s for it to end (its connections closed and its threads joined, on a loaded machine),
# prints "quit took N ms" (from the quit signal, or from the time in milliseconds a caller put in
# quitStarted, its own start of the quit) and "exit N" with its status, and exits with STATUS; exits 1
# when it does not end.
quitProgram() {
    local pid=$1 status=$2
    local started=${quitStarted:-$(date +%s%3N)}
    dbus-send --session --type=signal / vantrel.Sorvel.quit
    for _ in $(seq 600); do
        if ! kill -0 "$pid" 2>/dev/null; then
            wait "$pid"
            local code=$?
            echo "quit took $(($(date +%s%3N) - started)) ms"
            echo "exit $code"
            exit "$status"
        fi
        sleep 0.1
    done
    echo "the program did not quit" >&2
    kill "$pid" 2>/dev/null
    exit 1
}
