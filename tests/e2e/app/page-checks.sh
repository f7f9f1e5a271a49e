#!/usr/bin/env bash
# Runs the real program from a harness bundle (its start page loads the web
# application in frames) and waits for the page's verdict in the window's
# title: "<kind>: pass …" or "<kind>: fail …" for checks, "bench: …" for the
# benchmark, whose figures it prints.
# Run under run-under-x.sh:   page-checks.sh <bundle>/bin/norvane checks|bench
set -euo pipefail
# shellcheck source=tests/e2e/lib.sh
. "$(dirname "$0")/../lib.sh"
program=$1 kind=$2

fail() {
    echo "FAIL: $*" >&2
    [ -s "$work/app.log" ] && tail -20 "$work/app.log" | sed 's/^/  app: /' >&2
    exit 1
}
make_work_folder
export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache XDG_STATE_HOME=$work/state
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"
"$program" >"$work/app.log" 2>&1 &
pids+=($!)
window() { xdotool search --onlyvisible --classname '^com\.wrenfield\.app$' 2>/dev/null | head -1; }
title() { xprop -id "$(window)" _NET_WM_NAME 2>/dev/null | sed -n 's/^_NET_WM_NAME(UTF8_STRING) = "\(.*\)"$/\1/p'; }
finished() { case "$(title)" in "$kind: running"* | "") return 1 ;; "$kind: "*) return 0 ;; esac; return 1; }
for _ in $(seq 1200); do finished && break; sleep 0.1; done
verdict=$(title)
echo "$verdict"
case $verdict in
    "checks: pass"*) exit 0 ;;
    "bench: failed"*) exit 1 ;;
    "bench: "*) echo "$verdict" | tr ' ' '\n' | sed -n 's/^\([a-z_0-9]*\)=\(.*\)$/\1\t\2/p'; exit 0 ;;
    *) fail "${verdict:-no verdict from the page within two minutes}" ;;
esac
