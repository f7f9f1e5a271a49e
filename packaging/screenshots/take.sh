#!/usr/bin/env bash
# Takes the README's pictures of the app: a few habits on Today, in the light
# and the dark theme. Run under tests/e2e/run-under-x.sh:
#   take.sh <bin/norvane> <folder>
set -euo pipefail
program=$1
out=$2
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
openbox >/dev/null 2>&1 &

shoot() {
    local name=$1
    "$program" >/dev/null 2>&1 &
    local app=$! win=""
    for _ in $(seq 200); do
        win=$(xdotool search --onlyvisible --name '^Today' | head -1 || true)
        [ -n "$win" ] && break
        sleep 0.1
    done
    xdotool windowactivate --sync "$win"
    if [ "$name" = light ]; then
        for habit in "Read 20 pages" "Morning run" "No phone before 9"; do
            xdotool key --clearmodifiers ctrl+2; sleep 0.4
            xdotool key Tab Return; sleep 0.4
            xdotool type --delay 20 "$habit"; xdotool key Return; sleep 0.6
        done
        xdotool key Tab space; sleep 0.3
        xdotool key Tab Tab space; sleep 0.3
    fi
    for _ in $(seq 50); do   # until the page has painted
        import -window "$win" "$out/norvane-today-$name.png"
        [ "$(convert "$out/norvane-today-$name.png" -crop 600x300+220+100 +repage -format %k info:)" -gt 2 ] && break
        sleep 0.2
    done
    kill "$app"; wait "$app" 2>/dev/null || true
}
export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache XDG_STATE_HOME=$work/state
shoot light
GTK_THEME=Adwaita:dark shoot dark
