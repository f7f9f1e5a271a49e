#!/usr/bin/env bash
# Norvane without a window on a real desktop stack (X server, openbox, a
# session bus; the status item read and clicked over D-Bus as a panel does):
# with nothing to do, closing the window ends it; with a reminder pending it
# stays with an item ("Open Norvane", "Quit"); the session's autostart runner
# starts the packaged entry in the background, without a window. Run under
# run-under-x.sh:   background-e2e.sh <bundle>/bin/norvane <source folder>
set -euo pipefail
# shellcheck source=tests/e2e/lib.sh
. "$(dirname "$0")/lib.sh"
program=$1
source=$2
runner=/usr/lib/x86_64-linux-gnu/openbox-xdg-autostart
/usr/bin/python3 -c 'import xdg.DesktopEntry' 2>/dev/null && [ -x "$runner" ] ||
    { echo "SKIP: openbox's autostart runner (openbox, python3-xdg) is not installed"; exit 77; }

make_work_folder

fail() {
    echo "FAIL: $*" >&2
    [ -s "$work/app.log" ] && sed 's/^/  app: /' "$work/app.log" | tail -30 >&2
    exit 1
}

export XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache
export XDG_CONFIG_DIRS=$work/xdg
mkdir -p "$XDG_CONFIG_HOME" "$XDG_STATE_HOME/norvane" "$XDG_CONFIG_DIRS/autostart" "$work/bin"
# The entry the package installs in /etc/xdg/autostart, as it is.
cp "$source/packaging/com.wrenfield.app-autostart.desktop" "$XDG_CONFIG_DIRS/autostart/com.wrenfield.app.desktop"
# Its Exec names "norvane": the program the session finds on PATH, noting its
# process and output for the test.
cat >"$work/bin/norvane" <<EOF
#!/bin/sh
echo \$\$ >>"$work/started"
exec "$program" "\$@" >>"$work/app.log" 2>&1
EOF
chmod +x "$work/bin/norvane"
export PATH=$work/bin:$PATH

openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
wait_for "the window manager" sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"'

item=/org/ayatana/NotificationItem/com_wrenfield_app_presence
item_menu() {
    gdbus call --session --dest com.wrenfield.app --object-path $item/Menu --method com.canonical.dbusmenu.GetLayout \
        0 'int32 -1' '@as []'
}
item_offers() { item_menu | grep -q "'label': <'$1'>"; }
item_gone() { ! item_menu >/dev/null 2>&1; }
item_click() {
    local id
    id=$(item_menu | grep -o "([0-9]*, {[^}]*'label': <'$1'>" | grep -o '^([0-9]*' | tr -d '(')
    [ -n "$id" ] || fail "no entry $1 in $(item_menu)"
    gdbus call --session --dest com.wrenfield.app --object-path $item/Menu --method com.canonical.dbusmenu.Event \
        "$id" clicked '<0>' 0 >/dev/null
}
ended() { ! kill -0 "$1" 2>/dev/null; }
window_shown() { xdotool search --onlyvisible --name '^ready$' 2>/dev/null | grep -q .; }
# Closes the window as the user does: the window manager's Alt+F4.
close_window() {
    local win
    win=$(xdotool search --onlyvisible --name '^ready$' | head -1)
    xdotool windowactivate --sync "$win" key --clearmodifiers alt+F4
    wait_for "the window to close" sh -c "! xdotool search --onlyvisible --name '^ready\$' | grep -q ."
}
start() {
    "$program" "$@" >>"$work/app.log" 2>&1 &
    app=$!
    pids+=($app)
}
reminder() {
    cat >"$XDG_STATE_HOME/norvane/notifications.json" <<'JSON'
{"notifications":{"pending":[{"identifier":"1","content":{"title":"Read","body":"10 pages"},
"trigger":{"kind":"calendar","components":{"hour":9,"minute":0},"repeats":true}}]}}
JSON
}

echo "with nothing to do, closing the window ends Norvane"
start
wait_for "the window" window_shown
close_window
wait_for "Norvane to end" ended "$app"
grep -q "nothing to do in the background" "$work/app.log" || fail "the log does not say why it ended"

echo "with a reminder pending it stays in the status area, and comes back from there"
reminder
start
wait_for "the window" window_shown
item_gone || fail "an item while the window shows"
close_window
wait_for "the status item" item_offers "Open Norvane"
item_offers "Quit" || fail "no Quit in $(item_menu)"
ended "$app" && fail "Norvane ended with a reminder pending"
grep -q "running in the background for reminders" "$work/app.log" || fail "the log does not say why it stays"
item_click "Open Norvane"
wait_for "the window again" window_shown
wait_for "the item to go" item_gone
close_window
wait_for "the status item" item_offers "Quit"
item_click "Quit"
wait_for "Norvane to end" ended "$app"

echo "the session starts the installed entry in the background, without a window"
"$runner"
wait_for "the program" test -s "$work/started"
started=$(tail -1 "$work/started")
pids+=($started)
wait_for "the status item" item_offers "Open Norvane"
window_shown && fail "a window at login"
grep -q "started in the background" "$work/app.log" || fail "not started in the background"
item_click "Quit"
wait_for "Norvane to end" ended "$started"

echo "with nothing to do the one started at login ends by itself"
rm "$XDG_STATE_HOME/norvane/notifications.json"
: >"$work/started"
"$runner"
wait_for "the program" test -s "$work/started"
started=$(tail -1 "$work/started")
pids+=($started)
wait_for "Norvane to end" ended "$started"
window_shown && fail "a window at login"

echo "switched off by the user (their own entry, Hidden=true), the session leaves it"
mkdir -p "$XDG_CONFIG_HOME/autostart"
printf '[Desktop Entry]\nType=Application\nName=Norvane\nExec=norvane --background\nHidden=true\n' \
    >"$XDG_CONFIG_HOME/autostart/com.wrenfield.app.desktop"
listed=$("$runner" --list)
grep -q '^\[ \] Norvane' <<<"$listed" || fail "the session would start it: $listed"
echo "PASS"
