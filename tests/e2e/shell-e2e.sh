#!/usr/bin/env bash
# The real program on a real X server with a window manager: the menu's
# keyboard shortcuts reach the page, the page's chrome reaches the window
# title, closing hides the window, a second launch shows the same page again
# (also when it was minimised), SIGTERM keeps the frame it had,
# a new-window request goes to the default browser, and the frame survives a
# restart. Run under run-under-x.sh (its own X server and session bus):
#   shell-e2e.sh <bundle>/bin/norvane
set -euo pipefail
# shellcheck source=tests/e2e/lib.sh
. "$(dirname "$0")/lib.sh"
program=$1

make_work_folder

fail() {
    echo "FAIL: $*" >&2
    [ -s "$work/app.log" ] && sed 's/^/  app: /' "$work/app.log" >&2
    exit 1
}
title_of() { xprop -id "$1" _NET_WM_NAME | sed -n 's/^_NET_WM_NAME(UTF8_STRING) = "\(.*\)"$/\1/p'; }
title_is() { [ "$(title_of "$1")" = "$2" ]; }
is_visible() { xdotool search --onlyvisible --classname '^com\.wrenfield\.app$' | grep -qx "$1"; }
is_hidden() { ! is_visible "$1"; }
geometry() { xdotool getwindowgeometry "$1" | sed -n 's/^ *\(Position\|Geometry\): \([0-9,x]*\).*/\2/p' | tr '\n' ' '; }
has_geometry() { [ "$(geometry "$1")" = "$2" ]; }

# A private user: settings, caches and a stand-in default browser that writes
# down what it was asked to open.
export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache XDG_STATE_HOME=$work/state
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME/applications" "$XDG_STATE_HOME/norvane"
# A reminder is pending: closing the window leaves Norvane running in the
# background (with nothing to do it would quit; background-e2e.sh covers that).
cat >"$XDG_STATE_HOME/norvane/notifications.json" <<'JSON'
{"notifications":{"pending":[{"identifier":"1","content":{"title":"Read","body":""},
"trigger":{"kind":"calendar","components":{"hour":9,"minute":0},"repeats":true}}]}}
JSON
cat >"$XDG_DATA_HOME/applications/norvane-test-browser.desktop" <<EOF
[Desktop Entry]
Type=Application
Name=Test Browser
Exec=sh -c 'echo "\$1" >> "$work/opened"' browser %u
MimeType=x-scheme-handler/http;x-scheme-handler/https;
EOF
cat >"$XDG_CONFIG_HOME/mimeapps.list" <<EOF
[Default Applications]
x-scheme-handler/http=norvane-test-browser.desktop
x-scheme-handler/https=norvane-test-browser.desktop
EOF

openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
wait_for "the window manager" sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"'

"$program" >"$work/app.log" 2>&1 &
app=$!
pids+=($app)
wait_for "the page to load" xdotool search --name '^ready$'
win=$(xdotool search --name '^ready$' | head -1)

echo "identity and size limits"
xprop -id "$win" WM_CLASS | grep -q '"com.wrenfield.app", "com.wrenfield.app"' || fail "WM_CLASS: $(xprop -id "$win" WM_CLASS)"
xprop -id "$win" _GTK_APPLICATION_ID | grep -q '"com.wrenfield.app"' || fail "no application id"
xprop -id "$win" WM_NORMAL_HINTS | grep -q 'minimum size: 360 by 560' || fail "minimum size: $(xprop -id "$win" WM_NORMAL_HINTS)"

echo "Ctrl+1 sends tab:today; the page's setChrome titles the window"
xdotool windowactivate --sync "$win"
xdotool key --clearmodifiers ctrl+1
wait_for "the title Today" title_is "$win" "Today"

echo "a link asking for a new window opens in the default browser"
xdotool mousemove --window "$win" 400 400 click 1
wait_for "the default browser" test -s "$work/opened"
[ "$(cat "$work/opened")" = "https://example.org/help" ] || fail "opened: $(cat "$work/opened")"
[ "$(xdotool search --onlyvisible --classname '^com\.wrenfield\.app$' | wc -l)" -eq 1 ] || fail "not exactly one window"
title_is "$win" "Today" || fail "the page changed: $(title_of "$win")"

echo "Ctrl+W hides the window and keeps its frame"
xdotool windowmove --sync "$win" 60 70
xdotool windowsize --sync "$win" 700 640
before=$(geometry "$win")
xdotool windowactivate --sync "$win"
xdotool key --clearmodifiers ctrl+w
wait_for "the window to hide" is_hidden "$win"
kill -0 "$app" || fail "closing the window ended the application, with a reminder pending"
grep -q '"Window"' "$XDG_CONFIG_HOME/norvane/defaults.json" || fail "no frame saved"

echo "a second launch shows the same window and page"
timeout 20 "$program" || fail "the second launch failed"
wait_for "the window to come back" is_visible "$win"
title_is "$win" "Today" || fail "the page was reloaded: $(title_of "$win")"
xdotool windowactivate --sync "$win"
xdotool key --clearmodifiers ctrl+2
wait_for "the second action" title_is "$win" "tab:journey after 2"

echo "a minimised window is out of sight: a second launch brings it back"
xdotool windowminimize --sync "$win"
is_hidden "$win" || fail "the window manager did not minimise the window"
timeout 20 "$program" || fail "the launch over a minimised window failed"
wait_for "the minimised window to come back" is_visible "$win"

echo "a URL handed to the application is ignored and brings the window forward"
xdotool key --clearmodifiers ctrl+w
wait_for "the window to hide" is_hidden "$win"
timeout 20 "$program" "https://example.org/elsewhere" || fail "the launch with a URL failed"
wait_for "the window to come back" is_visible "$win"
title_is "$win" "tab:journey after 2" || fail "the page changed: $(title_of "$win")"
[ "$(wc -l <"$work/opened")" -eq 1 ] || fail "the URL was opened: $(cat "$work/opened")"

echo "SIGTERM right after a move still writes the frame"
xdotool windowactivate --sync "$win"
xdotool windowmove --sync "$win" 90 100
before=$(geometry "$win")
kill -TERM "$app"
wait "$app" 2>/dev/null || true

echo "a restart restores the frame (the one SIGTERM found)"
"$program" >"$work/app.log" 2>&1 &
pids+=($!)
wait_for "the page to load again" xdotool search --onlyvisible --name '^ready$'
again=$(xdotool search --onlyvisible --name '^ready$' | head -1)
wait_for "the restored frame $before" has_geometry "$again" "$before"

echo "PASS"
