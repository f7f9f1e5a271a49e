# Shared by the end-to-end scripts (sourced). Each script defines fail().

# Polls a condition until it holds or 20 seconds pass.
wait_for() {
    local what=$1
    shift
    for _ in $(seq 200); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    fail "timed out waiting for $what${wait_detail:+ ($($wait_detail 2>/dev/null))}"
}

# Removes a work folder; WebKit's helper processes may still be writing
# their caches into it as they end.
remove_folder() {
    for _ in $(seq 50); do rm -rf "$1" 2>/dev/null && return 0; sleep 0.1; done
    return 0
}

# A work folder of the script's own ($work) and the processes it starts
# (append their pids to the array pids): when the script exits, those are
# ended and the folder removed.
make_work_folder() {
    work=$(mktemp -d)
    pids=()
    trap end_work EXIT
}
end_work() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    remove_folder "$work"
}
