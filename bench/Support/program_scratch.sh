# The set-up the window benchmarks share, sourced by them: the program's own folders in a scratch
# folder (state, settings, logs, caches), a state file with one window whose two panes show the given
# folders, and info lines in the log, which the benchmarks read their measures from.
#
#     program_scratch SCRATCH LEFT RIGHT SECOND_VISIBLE   # SECOND_VISIBLE: true or false
#     "$program" &                                          # then runs in that scratch folder

# Column widths of their own, so that the header's cells stand where the benchmarks click.
scratch_pane() {
    printf '{"columnWidths":{"name":250,"modified":150,"size":80,"kind":100},"hiddenColumns":[],"location":{"local":{"path":"%s"}},"showHidden":false,' "$1"
    printf '"sort":{"ascending":true,"foldersFirst":true,"key":"name"},"viewMode":"list"}'
}

program_scratch() {
    local scratch=$1 left=$2 right=$3 second=$4
    mkdir -p "$scratch"/{support,runtime,state,config/Sorvel,data,cache}
    printf '{"activePaneIndex":0,"collapsedSidebarSections":[],"favorites":[],"paneSplitFraction":0.5,"panes":[%s,%s],"secondPaneVisible":%s,"servers":[],"sidebarCollapsed":false,"sidebarWidth":200.0,"windowFrame":"0 0 1500 900 0 0 1600 1000"}\n' \
        "$(scratch_pane "$left")" "$(scratch_pane "$right")" "$second" >"$scratch/support/state.json"
    printf '[General]\nlog.level=1\n' >"$scratch/config/Sorvel/Sorvel.conf"
    export SORVEL_APP_SUPPORT=$scratch/support XDG_RUNTIME_DIR=$scratch/runtime XDG_STATE_HOME=$scratch/state
    export XDG_CONFIG_HOME=$scratch/config XDG_DATA_HOME=$scratch/data XDG_CACHE_HOME=$scratch/cache
    chmod 700 "$scratch/runtime"
}

# Asks the program to quit, as the desktop's session would, and waits up to $2 tenths of a second for it
# to end.
quit_program() {
    local pid=$1 tenths=$2
    dbus-send --session --type=signal / vantrel.Sorvel.quit
    for _ in $(seq "$tenths"); do
        kill -0 "$pid" 2>/dev/null || return 0
        sleep 0.1
    done
}
