#!/usr/bin/env bash
# One running Norvane per user and folders, also across sessions: two real
# processes on two session buses (as two logins of one user, or a second X
# display, would have). The second finds the first running, says so in a
# dialog and on stderr, ends with status 1 and writes nothing; another set of
# folders is another instance's to run; a lock left by a killed instance, or a
# stale lock file, holds nothing. Run under run-under-x.sh:
#   instance-e2e.sh <bundle>/bin/norvane
set -euo pipefail
# shellcheck source=tests/e2e/lib.sh
. "$(dirname "$0")/lib.sh"
program=$1

make_work_folder

fail() {
    echo "FAIL: $*" >&2
    for log in "$work"/*.log; do [ -s "$log" ] && sed "s|^|  $(basename "$log"): |" "$log" >&2; done
    exit 1
}
ready_windows() { xdotool search --onlyvisible --name '^ready$' 2>/dev/null | wc -l; }
has_ready_windows() { [ "$(ready_windows)" -eq "$1" ]; }
# The process noted in a folder's lock file.
holder() { cut -d' ' -f1 "$1/norvane/instance.lock"; }
# What a user's settings and notification folders hold, and when each file changed.
snapshot() { find "$work/config" "$work/state" -type f -printf '%P %s %T@\n' | sort; }

export XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache
# A lock file left behind by a run that crashed long ago.
mkdir -p "$XDG_CONFIG_HOME/norvane"
echo "99999 elsewhere" >"$XDG_CONFIG_HOME/norvane/instance.lock"

openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
wait_for "the window manager" sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"'

echo "the first instance starts over a stale lock file"
"$program" >"$work/first.log" 2>&1 &
first=$!
pids+=($first)
wait_for "the first window" has_ready_windows 1
[ "$(holder "$XDG_CONFIG_HOME")" = "$first" ] || fail "the lock names $(holder "$XDG_CONFIG_HOME"), not $first"
# Held still (it keeps its lock), so that whatever changes next is the second's doing.
kill -STOP "$first"
before=$(snapshot)

echo "a second instance in another session explains and ends"
dbus-run-session -- "$program" >"$work/second.log" 2>&1 &
second=$!
pids+=($second)
wait_for "the explanation" xdotool search --onlyvisible --name '^Norvane is already running$'
dialog=$(xdotool search --onlyvisible --name '^Norvane is already running$' | head -1)
[ "$(xdotool search --name '^ready$' | wc -l)" -eq 1 ] || fail "the second instance showed a window of its own"
xdotool windowactivate --sync "$dialog" key --clearmodifiers Escape
status=0
wait "$second" || status=$?
[ "$status" -eq 1 ] || fail "the second instance ended with status $status"
grep -q "Norvane is already running for this user (process $first on " "$work/second.log" ||
    fail "no explanation on stderr"
[ "$(snapshot)" = "$before" ] || fail "the second instance changed the user's files:
$(diff <(echo "$before") <(snapshot))"
kill -CONT "$first"
kill -0 "$first" || fail "the first instance ended"

echo "other folders are another instance's"
XDG_CONFIG_HOME=$work/other/config XDG_STATE_HOME=$work/other/state XDG_DATA_HOME=$work/other/data \
    XDG_CACHE_HOME=$work/other/cache dbus-run-session -- "$program" >"$work/other.log" 2>&1 &
pids+=($!)
wait_for "the other instance's window" has_ready_windows 2
other=$(holder "$work/other/config")
pids+=("$other")
kill "$other"
wait_for "the other instance to end" has_ready_windows 1

echo "a killed instance holds nothing"
kill -KILL "$first"
wait "$first" 2>/dev/null || true
dbus-run-session -- "$program" >"$work/third.log" 2>&1 &
pids+=($!)
wait_for "the next instance's window" has_ready_windows 1
third=$(holder "$XDG_CONFIG_HOME")
pids+=("$third")
[ "$third" != "$first" ] || fail "the lock still names the killed instance"
kill "$third"

echo "PASS"
