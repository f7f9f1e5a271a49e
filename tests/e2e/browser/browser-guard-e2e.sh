#!/usr/bin/env bash
# The browser guard with a real Chromium on a real X server (run under
# run-under-x.sh): the companion extension loaded from the build, the host's
# manifest written by the application's code into this test's own home, a
# throwaway profile, and pages from a server on loopback under .test names.
#   1. a Chromium without the companion counts as refused;
#   2. with the companion, an allowed site is left alone, a blocked site's tab
#      goes to the blocked page within 2 s, and "Allow" on that page hands the
#      tab back to its address.
# Usage: browser-guard-e2e.sh <guard driver> <built extension folder>
set -euo pipefail
driver=$1
extension=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib.sh"
fail() {
    echo "FAIL: $*" >&2
    for log in driver.out driver.err pages.log chromium.log; do
        [ -f "$work/$log" ] && { echo "--- $log" >&2; tail -n 40 "$work/$log" >&2; }
    done
    exit 1
}
# The browser itself, not Debian's wrapper script: its process is the one
# whose window is in front and that starts the host.
browser=/usr/lib/chromium/chromium
[ -x "$browser" ] || { echo "chromium is not installed: skipped"; exit 77; }
make_work_folder

# A private user: its home, runtime folder and nothing of the real one.
export HOME=$work/home XDG_RUNTIME_DIR=$work/run
unset XDG_CONFIG_HOME
mkdir -p "$HOME" && mkdir -m 0700 "$XDG_RUNTIME_DIR"
profile=$HOME/.config/chromium

openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=($!)
wait_for "the window manager" sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"'

python3 "$here/pages.py" >"$work/pages.log" 2>&1 &
pids+=($!)
wait_for "the page server" sh -c "head -n1 '$work/pages.log' | grep -qx '[0-9]*'"
port=$(head -n1 "$work/pages.log")

# Nothing leaves the machine: .test names go to the loopback server, every
# other name is unknown, and the browser's own background traffic is off.
start_chromium() {  # <extra flags>... <address>
    "$browser" --no-sandbox --no-first-run --no-default-browser-check \
        --password-store=basic --disable-background-networking --disable-component-update --disable-sync \
        --disable-default-apps --no-pings --disable-features=Translate,OptimizationHints,MediaRouter \
        --host-resolver-rules="MAP *.test 127.0.0.1, MAP * ~NOTFOUND, EXCLUDE 127.0.0.1" \
        --remote-debugging-port=0 --window-size=1200,800 "$@" >>"$work/chromium.log" 2>&1 &
    chromium_pid=$!
    pids+=($chromium_pid)
}
stop_chromium() {
    kill "$chromium_pid" 2>/dev/null || true
    wait "$chromium_pid" 2>/dev/null || true
}
start_driver() {
    : >"$work/driver.out"
    "$driver" blocked.test >"$work/driver.out" 2>>"$work/driver.err" &
    driver_pid=$!
    pids+=($driver_pid)
    wait_for "the guard" grep -qx ready "$work/driver.out"
}
stop_driver() {
    kill "$driver_pid" 2>/dev/null || true
    wait "$driver_pid" 2>/dev/null || true
}
said() { grep -qx "$1" "$work/driver.out"; }
devtools() { curl -s -m 20 --noproxy '*' "${@:2}" "http://127.0.0.1:$(head -n1 "$profile/DevToolsActivePort")/$1"; }
tab_addresses() { devtools json/list | python3 -c 'import json,sys; [print(t["url"]) for t in json.load(sys.stdin) if t["type"]=="page"]'; }
# grep reads every line: with -q it would stop at the first match, and the
# address list then dies of a broken pipe, which pipefail takes for "not shown".
shows() { tab_addresses | grep -x -- "$1" >/dev/null; }

# The profile exists, as for a user who has run Chromium: the application
# writes the host's manifest there.
mkdir -p "$profile"
manifest=$profile/NativeMessagingHosts/com.wrenfield.norvane.json

echo "1. a Chromium without the companion counts as refused"
start_driver
[ -f "$manifest" ] || fail "no host manifest at $manifest"
python3 - "$manifest" "$(dirname "$driver")/norvane-browser-host" <<'PY' || fail "manifest: $(cat "$manifest")"
import json, os, sys
m = json.load(open(sys.argv[1]))
assert m["name"] == "com.wrenfield.norvane" and m["type"] == "stdio", m
assert m["path"] == os.path.realpath(sys.argv[2]) and os.path.isabs(m["path"]), m
assert m["allowed_origins"] == ["chrome-extension://lapcgpkangbanbnmoofnhclfnongmipe/"], m
PY
# A profile of its own: the companion's profile starts fresh below.
start_chromium --user-data-dir="$work/plain" "http://allowed.test:$port/first"
wait_for "Chromium in front" said "front org.chromium.Chromium"
wait_detail="cat $work/driver.out" wait_for "Chromium to be refused" said "refused org.chromium.Chromium"
stop_chromium
stop_driver

echo "2. with the companion"
# The browser first, then the application: its host waits for the
# application, so a slow start of the browser on a busy machine cannot make
# it count as refusing before its companion is up.
start_chromium --user-data-dir="$profile" --load-extension="$extension" --disable-extensions-except="$extension" "http://allowed.test:$port/first"
wait_for "the browser's host" pgrep -P "$chromium_pid" -f norvane-browser-host
start_driver
wait_for "Chromium in front" said "front org.chromium.Chromium"
wait_for "the companion" grep -q "companion of org.chromium.Chromium arrived" "$work/driver.err"
wait_for "DevTools" test -s "$profile/DevToolsActivePort"
wait_for "the allowed page" shows "http://allowed.test:$port/first"

echo "   a blocked site's tab goes to the blocked page within 2 s"
blocked_page="chrome-extension://lapcgpkangbanbnmoofnhclfnongmipe/blocked.html?site=blocked.test&by=blacklist"
blocked_address="http://blocked.test:$port/page?x=1"
devtools "json/new?$blocked_address" -X PUT >/dev/null
# When the tab showed each address, as the browser reported it.
shown_at() { sed -n "s|^tab \([0-9]*\) $1\$|\1|p" "$work/driver.out" | head -n1; }
wait_detail="cat $work/driver.out" wait_for "the blocked tab" grep -q "^tab [0-9]* $blocked_address\$" "$work/driver.out"
wait_detail="cat $work/driver.out" wait_for "the blocked page" grep -q "^tab [0-9]* $blocked_page\$" "$work/driver.out"
elapsed=$(( $(shown_at "$blocked_page") - $(shown_at "$blocked_address") ))
echo "   redirected after ${elapsed} ms"
[ "$elapsed" -le 2000 ] || fail "the redirect took ${elapsed} ms"
# The companion reports a tab's pending address: the browser's own list of
# tabs shows it once the navigation commits, a moment later.
wait_detail="tab_addresses" wait_for "the blocked page in the browser" shows "$blocked_page"
said "redirected blocked.test" || fail "the guard did not say it redirected"
grep -q "GET blocked.test/page?x=1" "$work/pages.log" || fail "the blocked request never left"

echo "   the allowed site was left alone"
shows "http://allowed.test:$port/first" || fail "the allowed tab moved: $(tab_addresses)"
! said "redirected allowed.test" || fail "the allowed site was redirected"

echo "   \"Allow\" on the blocked page hands the tab back"
# The page starts with "Back to Norvane" focused; the next control is "Allow".
xdotool key --clearmodifiers Tab Return
wait_detail="tab_addresses" wait_for "the allow" said "allowed blocked.test"
back_again() { [ "$(grep -c "^tab [0-9]* $blocked_address\$" "$work/driver.out")" -ge 2 ]; }
wait_detail="cat $work/driver.out" wait_for "the tab back at its address" back_again
wait_detail="tab_addresses" wait_for "the tab back in the browser" shows "$blocked_address"
shows "$blocked_page" && fail "a tab is still on the blocked page"
[ "$(grep -c "GET blocked.test/page?x=1" "$work/pages.log")" -ge 2 ] || fail "the page was not loaded again"

echo "   a page that sends a tab to the allow address by itself allows nothing"
devtools "json/new?https://norvane.invalid/blocked?allow=1%26site=blocked.test" -X PUT >/dev/null
forged_seen() { grep -q "^tab [0-9]* https://norvane.invalid/blocked?site=blocked.test\$" "$work/driver.out"; }
wait_detail="cat $work/driver.out" wait_for "the forged address reported without its allow" forged_seen
[ "$(grep -cx "allowed blocked.test" "$work/driver.out")" -eq 1 ] || fail "a page allowed blocked.test by itself"
stop_chromium
stop_driver
echo "PASS"
