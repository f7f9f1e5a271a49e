#!/usr/bin/env bash
# Pictures of every screen of the web application, light and dark, in a
# narrow (the window's minimum width), a middling and a maximised window,
# into the folder given (the test output). Run under run-under-x.sh:
#   screenshots.sh <bundle>/bin/norvane <folder>
set -euo pipefail
# shellcheck source=tests/e2e/lib.sh
. "$(dirname "$0")/../lib.sh"
program=$1 out=$2
fail() { echo "FAIL: $*" >&2; [ -s "$work/app.log" ] && tail -20 "$work/app.log" | sed 's/^/  app: /' >&2; exit 1; }
make_work_folder
mkdir -p "$out"
export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache XDG_STATE_HOME=$work/state
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"
openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
wait_for "the window manager" sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"'

window() { xdotool search --onlyvisible --classname '^com\.wrenfield\.app$' 2>/dev/null | head -1; }
title() { xprop -id "$win" _NET_WM_NAME 2>/dev/null | sed -n 's/^_NET_WM_NAME(UTF8_STRING) = "\(.*\)"$/\1/p'; }
shown() { case "$(title)" in "shots: running" | "") return 1 ;; "shots: "*) [ "$(title)" != "$1" ] ;; *) return 1 ;; esac; }

for theme in light dark; do
    for size in narrow:434x760 window:1000x760 maximised:1440x900; do
        name=${size%%:*} geometry=${size#*:}
        rm -rf "$XDG_DATA_HOME/norvane"
        if [ "$theme" = dark ]; then GTK_THEME=Adwaita:dark "$program" >>"$work/app.log" 2>&1 & else "$program" >>"$work/app.log" 2>&1 & fi
        app=$!
        pids+=($app)
        wait_for "the window" sh -c "xdotool search --onlyvisible --classname '^com\.wrenfield\.app$' | grep -q ."
        win=$(window)
        xdotool windowsize --sync "$win" "${geometry%x*}" "${geometry#*x}" 2>/dev/null || true
        [ "$name" = maximised ] && xdotool windowmove "$win" 0 0
        last=""
        while :; do
            wait_for "the next screen after ${last:-the start}" shown "$last"
            last=$(title)
            screen=${last#shots: }
            [ "$screen" = done ] && break
            import -window "$win" "$out/$screen-$theme-$name.png"
            xdotool windowactivate --sync "$win" >/dev/null 2>&1 || true
            xdotool key F9
        done
        kill "$app"; wait "$app" 2>/dev/null || true
    done
done
echo "screenshots in $out: $(find "$out" -name '*.png' | wc -l)"
