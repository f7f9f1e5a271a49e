#!/usr/bin/env bash
# A click on a notification of an earlier run reaches the page of a newly
# started application. The notification is kept by an org.gtk.Notifications
# server (a stand-in for GNOME Shell that answers the way the shell does); the
# application quits (SIGTERM, which must still write down what it delivered);
# the click then starts it again through D-Bus activation, as its D-Bus
# service file describes, and the page hears the click once it listens.
#   notification-restart-e2e.sh <bundle>/bin/norvane <fake org.gtk.Notifications server>
set -euo pipefail
# shellcheck source=tests/e2e/lib.sh
. "$(dirname "$0")/lib.sh"
program=$1
fake=$2
here=$(cd "$(dirname "$0")" && pwd)

if [ -z "${NORVANE_RESTART_E2E_WORK:-}" ]; then
    work=$(mktemp -d)
    trap 'remove_folder "$work"' EXIT
    # The bus daemon reads its service folders from its environment when it
    # starts, so the private user and the service file come first.
    export XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state XDG_CACHE_HOME=$work/cache
    mkdir -p "$XDG_DATA_HOME/dbus-1/services" "$XDG_CONFIG_HOME" "$XDG_STATE_HOME/norvane"
    cat >"$XDG_DATA_HOME/dbus-1/services/com.wrenfield.app.service" <<EOF
[D-BUS Service]
Name=com.wrenfield.app
Exec=$program --gapplication-service
EOF
    status=0
    NORVANE_RESTART_E2E_WORK=$work "$here/run-under-x.sh" "$0" "$@" || status=$?
    exit $status
fi

work=$NORVANE_RESTART_E2E_WORK
pids=()
cleanup() {
    # The run that D-Bus activation started is not our child: ask the bus.
    local activated
    activated=$(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
        --method org.freedesktop.DBus.GetConnectionUnixProcessID com.wrenfield.app 2>/dev/null |
        sed -n 's/^(uint32 \([0-9]*\),)$/\1/p') || true
    [ -n "$activated" ] && pids+=("$activated")
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    for log in "$work"/*.log; do [ -s "$log" ] && sed "s|^|  $(basename "$log"): |" "$log" >&2; done
    exit 1
}
state=$XDG_STATE_HOME/norvane/notifications.json
delivered() { python3 -c 'import json,sys; d=json.load(open(sys.argv[1]))["notifications"]["delivered"]; sys.exit(0 if [e["identifier"] for e in d]==["7"] else 1)' "$state"; }

# Programs the bus starts see this display.
dbus-update-activation-environment DISPLAY XAUTHORITY NO_AT_BRIDGE

"$fake" >"$work/shell.log" 2>&1 &
pids+=($!)
wait_for "the notification server" grep -qx owned "$work/shell.log"

# A notification the page scheduled earlier, due by now: delivered at start.
now=$(date +%s)
cat >"$state" <<EOF
{"notifications": {"pending": [{"identifier": "7",
  "content": {"title": "Stretch", "body": "Stand up", "userInfo": {"extra": "{\"habit\":\"h1\"}"}},
  "trigger": {"kind": "timeInterval", "components": {}, "repeats": false, "interval": 1},
  "fireDate": $((now - 5))}], "delivered": [], "categories": []}}
EOF

echo "the first run shows the notification through the desktop and quits"
"$program" >"$work/first.log" 2>&1 &
first=$!
pids+=($first)
wait_for "the notification" grep -q "^add com.wrenfield.app 7 Stretch app.notification-answer ('7', 'default')$" "$work/shell.log"
kill -TERM "$first"
wait "$first" 2>/dev/null || true
delivered || fail "the delivered notification was not written at quit: $(cat "$state")"

echo "a click on it starts the application, and the page hears it"
gdbus call --session --dest com.wrenfield.app --object-path /com/wrenfield/app \
    --method org.freedesktop.Application.ActivateAction notification-answer "[<('7', 'default')>]" "@a{sv} {}" >/dev/null ||
    fail "the application could not be started by its answer"
wait_for "the page to hear the click" xdotool search --name '^notification tap 7 Stretch h1$'
echo "PASS"
