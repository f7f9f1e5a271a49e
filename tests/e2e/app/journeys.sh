#!/usr/bin/env bash
# A newcomer's journeys through the real program and its real web
# application, driven from the keyboard as a person would, on a real X server
# with a window manager, a notification server (dunst) and a private session
# bus. Outcomes are read where a person sees them: the window title that the
# page sets, the toolbar's pixels, the tray item over D-Bus, dunst's list.
# Run under run-under-x.sh:   journeys.sh <bundle>/bin/norvane
set -euo pipefail
# shellcheck source=tests/e2e/lib.sh
. "$(dirname "$0")/../lib.sh"
program=$1

make_work_folder
app=""

fail() {
    echo "FAIL: $*" >&2
    [ -s "$work/app.log" ] && sed 's/^/  app: /' "$work/app.log" | tail -40 >&2
    [ -n "${win:-}" ] && import -window "$win" "${NORVANE_E2E_SHOT:-/tmp/norvane-journey-failure.png}" 2>/dev/null &&
        echo "  the window: ${NORVANE_E2E_SHOT:-/tmp/norvane-journey-failure.png}" >&2
    exit 1
}
# What a timed-out wait says besides: the window's title.
journey_detail() { echo "title: $(title_of "${win:-0}")"; }
wait_detail=journey_detail
# The first visible window that matches; a window that goes away while xdotool
# walks the tree (an X error) is no window.
find_window() { xdotool search --onlyvisible "$@" 2>/dev/null | head -1 || true; }
title_of() { xprop -id "$1" _NET_WM_NAME | sed -n 's/^_NET_WM_NAME(UTF8_STRING) = "\(.*\)"$/\1/p'; }
title_is() { [ "$(title_of "$win")" = "$1" ]; }
title_starts() { case "$(title_of "$win")" in "$1"*) return 0 ;; esac; return 1; }
keys() { xdotool windowactivate --sync "$win" >/dev/null 2>&1 || true; xdotool key --clearmodifiers --delay 60 "$@"; }
# Opens a menu of the menu bar with the mouse; GTK then takes the keys.
open_menu() {
    local x
    case $1 in Habits) x=232 ;; Focus) x=288 ;; *) fail "no position for the menu $1" ;; esac
    xdotool mousemove --window "$win" "$x" 63 click 1
}
type_text() { xdotool type --delay 40 "$1"; }

# A private user, so the journeys start from nothing.
export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache XDG_STATE_HOME=$work/state
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"

openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
wait_for "the window manager" sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"'

# dunst answers its context menu with the action whose label holds "Done".
cat >"$work/dunstrc" <<CONF
[global]
    dmenu = /bin/grep -m1 Done
[urgency_low]
    timeout = 0
[urgency_normal]
    timeout = 0
[urgency_critical]
    timeout = 0
CONF
dunst -config "$work/dunstrc" >"$work/dunst.log" 2>&1 &
pids+=($!)
wait_for "the notification server" sh -c 'dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner string:org.freedesktop.Notifications | grep -q true'

start_app() {
    "$program" >>"$work/app.log" 2>&1 &   # with the caller's environment (GTK_THEME)
    app=$!
    pids+=($app)
    wait_for "the page to load" sh -c "xdotool search --onlyvisible --classname '^com\.wrenfield\.app$' | head -1 | grep -q ."
    win=$(find_window --classname '^com\.wrenfield\.app$')
    wait_for "the page to title the window" title_starts "Today"
}
# The tray item as a panel reads it over D-Bus (the program exports it under its application id).
item=/org/ayatana/NotificationItem/com_wrenfield_app_timer
tray_label() {
    gdbus call --session --dest com.wrenfield.app --object-path $item --method org.freedesktop.DBus.Properties.Get \
        org.kde.StatusNotifierItem XAyatanaLabel 2>/dev/null | sed -n "s/^(<'\(.*\)'>,)$/\1/p" | grep .
}
tray_menu() { gdbus call --session --dest com.wrenfield.app --object-path $item/Menu --method com.canonical.dbusmenu.GetLayout 0 'int32 -1' '@as []'; }
tray_click() {
    local id
    id=$(tray_menu | grep -o "([0-9]*, {[^}]*'label': <'$1'>" | grep -o '^([0-9]*' | tr -d '(')
    [ -n "$id" ] || fail "no tray entry $1 in $(tray_menu)"
    gdbus call --session --dest com.wrenfield.app --object-path $item/Menu --method com.canonical.dbusmenu.Event \
        "$id" clicked '<0>' 0 >/dev/null
}
tray_shows() { tray_label | grep -q "$1"; }
tray_gone() { ! tray_label >/dev/null; }
tray_offers() { tray_menu | grep -q "'$1'"; }
# The toolbar's end of the header bar: one flat colour when it holds no button.
toolbar_colours() { import -window "$win" "$work/shot.png" && convert "$work/shot.png" -crop 150x36+650+8 +repage -format %k info:; }
toolbar_empty() { [ "$(toolbar_colours)" -le 2 ]; }
toolbar_full() { [ "$(toolbar_colours)" -gt 2 ]; }
dunst_count() { [ "$(dunstctl count displayed)" "$1" "$2" ]; }
quit_app() {
    keys ctrl+q
    for _ in $(seq 100); do kill -0 "$app" 2>/dev/null || return 0; sleep 0.1; done
    fail "Quit Norvane did not end the program"
}

start_app

echo "a habit is created and ticked from the keyboard"
title_is "Today" || fail "a fresh start shows $(title_of "$win")"
# The page starts on its heading; the next control is "New habit…".
keys Tab Return
wait_for "the new-habit form" title_is "New Habit"
type_text "Read"
keys Return
wait_for "the habit on Today" title_is "Today · 0 of 1 done"
keys Tab space
wait_for "the tick" title_is "Today · 1 of 1 done"

echo "the habit and its tick survive a restart, in Norvane's own folder"
quit_app
[ -d "$XDG_DATA_HOME/norvane/webkit" ] || fail "no page storage under \$XDG_DATA_HOME/norvane/webkit"
[ ! -e "$XDG_DATA_HOME/com.wrenfield.app" ] || fail "WebKit's default folder was used"
start_app
wait_for "the stored habit" title_is "Today · 1 of 1 done"

echo "Ctrl+2 (the menu's journey tab) opens History; the page's own menus navigate"
keys ctrl+2
wait_for "History" title_is "History · Read"
keys ctrl+4
wait_for "Friends" title_is "Friends"
open_menu Habits
keys Down Return   # its first entry, New Habit…
wait_for "the page menu's New Habit…" title_is "New Habit"
keys Escape ctrl+1
wait_for "Today again" title_starts "Today"

echo "a focus session empties the toolbar and shows its time in the tray"
toolbar_full || fail "no balance or settings button before the session"
keys ctrl+n Return   # Start Tracking… goes to Focus with its start button ready
wait_for "the session" title_is "Focus"
wait_for "the tray item's time" tray_shows 'Focus  24:5[0-9]'
wait_for "an empty toolbar" toolbar_empty
keys ctrl+1
title_is "Focus" || fail "navigation was not disabled during focus: $(title_of "$win")"

echo "Pause from the tray's menu pauses the page's countdown"
tray_click Pause
wait_for "the page to pause" title_is "Focus · Paused"
wait_for "the tray to offer Continue" tray_offers Continue

echo "ending the session clears the tray item and gives the toolbar back"
open_menu Focus
keys Down Return   # Stop Focus Session
wait_for "the session's end" title_is "Focus"
wait_for "the tray item to go" tray_gone
wait_for "the toolbar back" toolbar_full

echo "a reminder from the page appears in dunst and its Done reaches the page"
keys ctrl+1
wait_for "Today" title_is "Today · 1 of 1 done"
keys Tab space       # untick, so Done has something to do
wait_for "the untick" title_is "Today · 0 of 1 done"
open_menu Habits
keys Down Down Return   # Reminders…
wait_for "Reminders" title_is "Reminders"
keys Tab Return      # Send a test reminder
wait_for "the reminder in dunst" dunst_count -ge 1
dunstctl context     # dunst's menu picks the Done button
keys ctrl+1
wait_for "the habit ticked by the reminder" title_is "Today · 1 of 1 done"

echo "a focus session shields another application"
if grep -q "cannot track the front application" "$work/app.log"; then
    echo "SKIP: this build cannot track the front application, so it shields nothing"
else
    keys ctrl+comma                      # Settings… opens Blocking
    wait_for "Blocking" title_is "Blocking"
    keys Tab space                       # Block apps during focus sessions
    xmessage -name norvane-test-distraction "A distraction" >/dev/null 2>&1 &
    pids+=($!)
    wait_for "the other application" sh -c "xdotool search --onlyvisible --classname '^norvane-test-distraction$' | grep -q ."
    other=$(find_window --classname '^norvane-test-distraction$')
    keys ctrl+n Return                   # start a session
    wait_for "the session" title_is "Focus"
    xdotool windowactivate "$other" 2>/dev/null || true
    shield_shown() { xdotool search --onlyvisible --name '^Norvane shield$' | grep -q .; }
    wait_for "the shield over the other application" shield_shown
    # The shield holds the keyboard while it shows: Escape is its first
    # action, back to Norvane.
    shield=$(find_window --name '^Norvane shield$')
    xdotool windowfocus --sync "$shield" 2>/dev/null || true
    xdotool key --clearmodifiers Escape
    shield_gone() { ! shield_shown; }
    wait_for "the shield to go" shield_gone
    norvane_in_front() { [ "$(xdotool getactivewindow)" = "$win" ]; }
    wait_for "Norvane in front" norvane_in_front
    keys Tab Tab Tab Return              # from Pause past Skip and 5 more minutes to Stop
    wait_for "the session's end" tray_gone
    keys ctrl+1
fi

echo "light and dark follow the desktop's theme"
# A blank spot of the first card: the page's own colours, not the window's.
page_luminance() { import -window "$win" "$work/shot.png" && convert "$work/shot.png" -crop 1x1+700+170 +repage -format '%[fx:int(100*luminance)]' info:; }
[ "$(page_luminance)" -gt 80 ] || fail "a light desktop shows a dark page ($(page_luminance))"
quit_app
GTK_THEME=Adwaita:dark start_app
page_dark() { [ "$(page_luminance)" -lt 20 ]; }
wait_for "a dark page" page_dark

echo "PASS"
