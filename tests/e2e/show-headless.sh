#!/usr/bin/env bash
# Runs the program on a display that no one can see (inside run-under-x.sh)
# with a window manager, saves a picture of its window once the page has
# loaded, says where, and keeps the program running until it ends:
#   show-headless.sh <screenshot.png> <program> [arguments...]
set -euo pipefail
shot=$1
shift

# Services the bus starts on demand (the notification server) find this display.
dbus-update-activation-environment DISPLAY XAUTHORITY 2>/dev/null || true
openbox >/dev/null 2>&1 &
wm=$!
trap 'kill $wm 2>/dev/null || true' EXIT

"$@" &
app=$!

# The page names the window through the window chrome once it has started.
window=""
for _ in $(seq 300); do
    window=$(xdotool search --onlyvisible --classname '^com\.wrenfield\.app$' 2>/dev/null | head -1 || true)
    if [ -n "$window" ]; then
        title=$(xprop -id "$window" _NET_WM_NAME 2>/dev/null | sed -n 's/^_NET_WM_NAME(UTF8_STRING) = "\(.*\)"$/\1/p')
        [ -n "$title" ] && [ "$title" != "Norvane" ] && break
    fi
    kill -0 "$app" 2>/dev/null || exit 1
    sleep 0.1
done
if [ -z "$window" ]; then
    echo "show-headless: no window appeared" >&2
else
    # The page paints a moment after it titles the window: wait until the
    # page area holds more than its background colour.
    mkdir -p "$(dirname "$shot")"
    for _ in $(seq 50); do
        import -window "$window" "$shot"
        [ "$(convert "$shot" -crop 600x300+220+100 +repage -format %k info:)" -gt 2 ] && break
        sleep 0.2
    done
    echo "dev: the window after load is in $shot"
fi
echo "dev: Norvane runs on the Xvfb display $DISPLAY (no screen shows it); stop it with Ctrl+C"
wait "$app"
