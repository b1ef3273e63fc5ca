# Sourced by the display scripts. preloaded COMMAND... &: becomes the command (run it in the background),
# with the library named by SORVEL_PRELOAD preloaded when that is set; a program built with
# AddressSanitizer is told not to insist on its runtime coming first.
preloaded() {
    if [ -n "${SORVEL_PRELOAD:-}" ]; then
        export LD_PRELOAD=$SORVEL_PRELOAD ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
    fi
    exec "$@"
}
