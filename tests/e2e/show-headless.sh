#!/usr/bin/env bash
# Runs the program on a display that no one can see (inside run-under-x.sh)
# with a window manager, saves a picture of its window once the page has
# loaded, says where, and keeps the program running until it ends:
#   show-headless.sh <screenshot.png> <log> <program> [arguments...]
# What it says to the user goes to file descriptor 3 when that is open (the
# terminal, while everything else goes to the log), else to stdout. The
# window manager comes first, so nothing starts without one.
set -euo pipefail
shot=$1
log=$2
shift 2

if { true >&3; } 2>/dev/null; then say() { echo "dev: $*" >&3; }; else say() { echo "dev: $*"; }; fi

# Services the bus starts on demand (the notification server) find this display.
dbus-update-activation-environment DISPLAY XAUTHORITY >>"$log" 2>&1 || true
openbox >>"$log" 2>&1 &
wm=$!
trap 'kill $wm 2>/dev/null || true' EXIT
for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
    kill -0 "$wm" 2>/dev/null || { say "the window manager (openbox) did not start; see $log"; exit 1; }
    sleep 0.1
done
say "Norvane runs on the Xvfb display $DISPLAY (no screen shows it); its output and its helpers' go to $log"

"$@" >>"$log" 2>&1 &
app=$!

# The page names the window through the window chrome once it has started.
window=""
for _ in $(seq 300); do
    window=$(xdotool search --onlyvisible --classname '^com\.wrenfield\.app$' 2>/dev/null | head -1 || true)
    if [ -n "$window" ]; then
        title=$(xprop -id "$window" _NET_WM_NAME 2>/dev/null | sed -n 's/^_NET_WM_NAME(UTF8_STRING) = "\(.*\)"$/\1/p')
        [ -n "$title" ] && [ "$title" != "Norvane" ] && break
    fi
    kill -0 "$app" 2>/dev/null || { say "Norvane ended before its window showed; see $log"; exit 1; }
    sleep 0.1
done
if [ -z "$window" ]; then
    say "no window appeared; see $log"
else
    # The page paints a moment after it titles the window: wait until the
    # page area holds more than its background colour.
    mkdir -p "$(dirname "$shot")"
    for _ in $(seq 50); do
        import -window "$window" "$shot" >>"$log" 2>&1
        [ "$(convert "$shot" -crop 600x300+220+100 +repage -format %k info: 2>>"$log")" -gt 2 ] && break
        sleep 0.2
    done
    say "the window after load is in $shot"
fi
say "stop it with Ctrl+C"
wait "$app"
