#!/usr/bin/env bash
# Debian's real Chromium, headless, reads the browser policies the installer
# placed as mandatory machine policies (chrome://policy over the DevTools
# protocol), and has none of them once the package's removal took them. In a
# mount and network namespace of the test's own: the installer writes under
# the test's folder, which is then mounted over /etc/chromium, the only place
# Chromium reads; the filter is a stand-in that listens and waits.
#   chromium-policy-test.sh <norvane-webfilter-install> <source folder>
# Needs root, namespaces and Debian's chromium; skips (77) otherwise.
set -uo pipefail
installer=$1
source=$2
chromium=/usr/lib/chromium/chromium

if [ -z "${NORVANE_CHROMIUM_NAMESPACE:-}" ]; then
    [ "$(id -u)" -eq 0 ] || { echo "SKIP: needs root"; exit 77; }
    [ -x "$chromium" ] && [ -d /etc/chromium ] ||
        { echo "SKIP: Debian's chromium is not installed (apt-get install chromium)"; exit 77; }
    unshare -m -n --propagation private true 2>/dev/null || { echo "SKIP: no mount or network namespaces here"; exit 77; }
    exec unshare -m -n --propagation private env NORVANE_CHROMIUM_NAMESPACE=1 "$0" "$@"
fi

work=$(mktemp -d /tmp/norvane-chromium-XXXXXX)
app=$work/app
installed=$work/installed
browser_pid=
# Ends the stand-in filter by its pid, and nothing else.
stop_stand_in() {
    local pid
    pid=$(cat "$installed/norvane-webfilter.pid" 2>/dev/null) || return 0
    [ "$(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)" = "sleep 3019 " ] && kill "$pid" 2>/dev/null
    return 0
}
stop_browser() {
    if [ -n "$browser_pid" ]; then
        kill "$browser_pid" 2>/dev/null
        wait "$browser_pid" 2>/dev/null
        browser_pid=
    fi
}
cleanup() {
    stop_browser
    stop_stand_in
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

ip link set lo up
mount -t tmpfs tmpfs /run
mkdir -p "$app" "$work/root"
cp "$installer" "$app/norvane-webfilter-install"
cat >"$app/norvane-webfilter" <<'FILTER'
#!/bin/sh
exec /usr/bin/python3 -c 'import os, socket
listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
listener.bind("/run/norvane/webfilter.sock")
listener.listen()
os.set_inheritable(listener.fileno(), True)
socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM).sendto(b"READY=1", os.environ["NOTIFY_SOCKET"])
os.execv("/bin/sleep", ["sleep", "3019"])'
FILTER
chmod 755 "$app/norvane-webfilter"
cp "$source/packaging/webfilter/norvane-webfilter.service" "$app/"
cat >"$app/norvane-webfilter.json" <<JSON
{"NetworkExtension": {"NEMachServiceName": "/run/norvane/webfilter.sock"},
 "NorvaneWebFilter": {"configurationFolder": "$work/config", "installFolder": "$installed",
                      "policyRoot": "$work/root"}}
JSON

# Chromium's view of the machine's policies, from a throwaway profile.
policies_seen() {
    mount --bind "$work/root/etc/chromium" /etc/chromium || fail "cannot mount the policies over /etc/chromium"
    "$chromium" --headless=new --no-sandbox --no-first-run --user-data-dir="$work/profile-$1" \
        --remote-debugging-port=9222 >"$work/chromium-$1.log" 2>&1 &
    browser_pid=$!
    timeout 60 python3 "$source/tests/packaging/chrome-policy.py" 9222 >"$work/policies-$1.json" ||
        fail "no answer from chrome://policy: $(tail -5 "$work/chromium-$1.log")"
    stop_browser
    umount /etc/chromium
}

echo "the installed policies are Chromium's mandatory machine policies"
"$app/norvane-webfilter-install" || fail "the install failed"
policies_seen installed
python3 - "$work/policies-installed.json" <<'PY' || fail "not applied: $(cat "$work/policies-installed.json")"
import json, sys
seen = json.load(open(sys.argv[1]))
for name, value in {"DnsOverHttpsMode": "off", "EncryptedClientHelloEnabled": False, "QuicAllowed": False}.items():
    policy = seen[name]
    assert policy["value"] == value and policy["level"] == "mandatory" and policy["scope"] == "machine", policy
    assert "error" not in policy and "ignored" not in policy, policy
PY

echo "once the package's removal took them, Chromium has none of them"
stop_stand_in
"$app/norvane-webfilter-install" --remove || fail "the removal failed"
[ ! -e "$work/root/etc/chromium" ] || fail "the policy folders were left: $(find "$work/root")"
mkdir -p "$work/root/etc/chromium"  # an empty one to show Chromium
policies_seen removed
python3 - "$work/policies-removed.json" <<'PY' || fail "still applied: $(cat "$work/policies-removed.json")"
import json, sys
seen = json.load(open(sys.argv[1]))
assert not {"DnsOverHttpsMode", "EncryptedClientHelloEnabled", "QuicAllowed"} & set(seen), seen
PY

echo "PASS"
