#!/usr/bin/env bash
# The package's removal scripts with the real web filter installer, at the
# real paths (/usr/libexec/norvane, /usr/local, /var/lib) but inside a mount
# namespace of this test's own where those folders are empty temporary ones
# and systemd is out of sight (a /run of its own): nothing of the machine is
# touched. The filter is a stand-in that listens at the socket, says it is
# ready and waits.
#   removal-test.sh <norvane-webfilter-install> <source folder>
#   removal-test.sh <norvane-webfilter-install> <source folder> rpm <preun> <postun>
# The second form runs the RPM package's scriptlets (taken out of the built
# .rpm), which RPM calls with the number of versions left installed (0 for a
# removal, 1 for an upgrade) and which have no purge.
# Needs root and mount namespaces; skips (77) otherwise.
set -euo pipefail
installer=$1
source=$2
flavour=${3:-deb}

if [ -z "${NORVANE_REMOVAL_NAMESPACE:-}" ]; then
    [ "$(id -u)" -eq 0 ] || { echo "SKIP: needs root"; exit 77; }
    unshare -m --propagation private true 2>/dev/null || { echo "SKIP: no mount namespaces here"; exit 77; }
    exec unshare -m --propagation private env NORVANE_REMOVAL_NAMESPACE=1 "$0" "$@"
fi

work=$(mktemp -d /tmp/norvane-removal-XXXXXX)
# Ends a stand-in filter by its pid, and nothing else: a pid noted for one
# that is gone may be another test's process by now.
kill_stand_in() {
    [ "$(tr '\0' ' ' <"/proc/$1/cmdline" 2>/dev/null)" = "sleep 3017 " ] && kill "$1" 2>/dev/null
    return 0
}
cleanup() {
    for pid in $(cat "$work"/filter-pids 2>/dev/null); do kill_stand_in "$pid"; done
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

mkdir -p "$work/libexec" "$work/local" "$work/lib"
mount --bind "$work/libexec" /usr/libexec
mount --bind "$work/local" /usr/local
mount --bind "$work/lib" /var/lib
mount -t tmpfs tmpfs /run

# The package as installed.
package=/usr/libexec/norvane
mkdir -p "$package"
cp "$installer" "$package/norvane-webfilter-install"
cp "$source/packaging/webfilter/norvane-webfilter.json" "$source/packaging/webfilter/norvane-webfilter.service" "$package/"
# The browsers' policy folders under a root of the test's own.
browsers=$work/browsers
mkdir -p "$browsers/etc"
python3 - "$package/norvane-webfilter.json" "$browsers" <<'PY'
import json, sys
manifest = json.load(open(sys.argv[1]))
manifest["NorvaneWebFilter"]["policyRoot"] = sys.argv[2]
json.dump(manifest, open(sys.argv[1], "w"))
PY
cat >"$package/norvane-webfilter" <<'FILTER'
#!/bin/sh
exec /usr/bin/python3 -c 'import os, socket
listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
path = "/run/norvane/webfilter.sock"
if os.path.exists(path): os.unlink(path)
listener.bind(path)
listener.listen()
os.set_inheritable(listener.fileno(), True)
socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM).sendto(b"READY=1", os.environ["NOTIFY_SOCKET"])
os.execv("/bin/sleep", ["sleep", "3017"])'
FILTER
chmod 755 "$package/norvane-webfilter"
if [ "$flavour" = rpm ]; then
    prerm=$(realpath "$4")
    postrm=$(realpath "$5")
    before_upgrade() { sh "$prerm" 1; }
    before_removal() { sh "$prerm" 0; }
    after_removal() { sh "$postrm" 0; }
else
    prerm=$source/packaging/debian/prerm
    postrm=$source/packaging/debian/postrm
    before_upgrade() { sh "$prerm" upgrade 2.0; }
    before_removal() { sh "$prerm" remove; }
    after_removal() { sh "$postrm" remove; }
fi

filter=/usr/local/libexec/norvane-webfilter
rules=/var/lib/norvane/webfilter

install_filter() {
    "$package/norvane-webfilter-install" || fail "the install failed"
    cat "$filter/norvane-webfilter.pid" >>"$work/filter-pids"
    [ -x "$filter/norvane-webfilter" ] || fail "nothing installed"
    [ -d "$rules/0" ] || fail "no folder for root's rules"
}
# The stand-in is a shell, not the installed program: the installer rightly
# leaves it running, so the test ends it.
stop_stand_in() { kill_stand_in "$(cat "$filter/norvane-webfilter.pid" 2>/dev/null)"; }

echo "a package folder an ordinary user owns is refused, even when only that user may write to it"
# Its owner could swap the filter that would then run as root.
chown 1000:1000 "$package"
chmod 755 "$package"
status=0
"$package/norvane-webfilter-install" 2>"$work/refused.err" || status=$?
chown 0:0 "$package"
if [ "$status" -eq 0 ]; then
    cat "$filter/norvane-webfilter.pid" >>"$work/filter-pids" 2>/dev/null || true
    fail "the installer took a package folder owned by user 1000"
fi
grep -q "$package: not a folder that only root can change" "$work/refused.err" ||
    fail "no word of the refusal: $(cat "$work/refused.err")"
[ ! -e "$filter" ] || fail "something was installed: $(ls -A "$filter")"

echo "an upgrade keeps the filter; a removal takes what the installer placed and nothing else"
install_filter
echo "an administrator's notes" >"$filter/notes.txt"
echo '{"blocked":[]}' >"$rules/0/rules.json"
mkdir -p "$rules/1000" && echo '{}' >"$rules/1000/rules.json"
before_upgrade
[ -x "$filter/norvane-webfilter" ] || fail "an upgrade removed the filter"
stop_stand_in
before_removal 2>"$work/prerm.err"
for gone in norvane-webfilter norvane-webfilter.json installed.json norvane-webfilter.pid norvane-webfilter.log \
    .install.lock; do
    [ ! -e "$filter/$gone" ] || fail "$gone was left"
done
[ -f "$filter/notes.txt" ] || fail "a file the installer did not place was removed"
grep -q "left $filter: Directory not empty" "$work/prerm.err" || fail "no word of what was left: $(cat "$work/prerm.err")"
[ -f "$rules/0/rules.json" ] && [ -f "$rules/1000/rules.json" ] || fail "a removal took the users' rules"
after_removal
[ -f "$rules/0/rules.json" ] || fail "the removal took the users' rules"
rm -r /usr/local/libexec

echo "a file changed since it was installed stays"
install_filter
echo '{"edited": true}' >"$filter/norvane-webfilter.json"
stop_stand_in
before_removal 2>"$work/prerm.err"
[ "$(cat "$filter/norvane-webfilter.json")" = '{"edited": true}' ] || fail "the edited manifest was removed"
grep -q "left $filter/norvane-webfilter.json: changed since it was installed" "$work/prerm.err" ||
    fail "no word of the changed file: $(cat "$work/prerm.err")"
[ ! -e "$filter/norvane-webfilter" ] || fail "the filter was left"
rm -r /usr/local/libexec

echo "folders the installer made go once empty; those it found stay"
install_filter
stop_stand_in
before_removal
[ ! -e /usr/local/libexec ] || fail "/usr/local/libexec was left: $(ls -A /usr/local/libexec)"
[ -d /usr/local ] || fail "/usr/local, which was there before, was removed"

echo "the browser policies go with the filter: Firefox keeps the administrator's keys, and a half-written file goes too"
firefox=$browsers/etc/firefox/policies/policies.json
mkdir -p "$(dirname "$firefox")"
cat >"$firefox" <<'JSON'
{"policies": {"DisableTelemetry": true, "DNSOverHTTPS": {"Enabled": true, "ProviderURL": "https://doh.example/"}},
 "comment": "the administrator's"}
JSON
cp "$firefox" "$work/firefox-before.json"
mkdir -p "$browsers/var/lib/flatpak"  # Flatpak is installed: its browsers' folders get the policies too
install_filter
python3 - "$browsers" "$firefox" <<'PY' || fail "the policies were not placed"
import glob, json, sys
root, firefox = sys.argv[1], sys.argv[2]
chromium = [f"{root}/etc/{folder}/policies/managed/norvane-webfilter.json"
            for folder in ["chromium", "opt/chrome", "brave", "opt/edge", "opt/vivaldi"]]
chromium += glob.glob(f"{root}/var/lib/flatpak/extension/org.chromium.Chromium.Extension.norvane-webfilter/*/1/policies/managed/norvane-webfilter.json")
assert len(chromium) == 6, chromium
for file in chromium:
    placed = json.load(open(file))
    assert placed == {"EncryptedClientHelloEnabled": False, "DnsOverHttpsMode": "off", "QuicAllowed": False}, placed
flatpak = glob.glob(f"{root}/var/lib/flatpak/extension/org.mozilla.firefox.systemconfig/*/stable/policies/policies.json")
assert len(flatpak) == 1, flatpak
assert json.load(open(flatpak[0]))["policies"]["DNSOverHTTPS"] == {"Enabled": False, "Locked": True}
merged = json.load(open(firefox))["policies"]
assert merged["DisableTelemetry"] is True and merged["DNSOverHTTPS"] == {
    "Enabled": False, "Locked": True, "ProviderURL": "https://doh.example/"}, merged
for name in ["network.dns.echconfig.enabled", "network.dns.http3_echconfig.enabled", "network.http.http3.enable"]:
    assert merged["Preferences"][name] == {"Value": False, "Status": "locked"}, merged
PY
# As a run ended half way leaves it: the record names it before it is written.
grep -q "$filter/norvane-webfilter.new" "$filter/installed.json" || fail "the record does not name norvane-webfilter.new"
cp "$filter/norvane-webfilter" "$filter/norvane-webfilter.new"
stop_stand_in
before_removal
[ ! -e "$filter/norvane-webfilter.new" ] || fail "a half-written file was left"
[ ! -e "$browsers/etc/chromium" ] && [ ! -e "$browsers/etc/opt" ] && [ ! -e "$browsers/var/lib/flatpak/extension" ] ||
    fail "policy folders were left: $(find "$browsers")"
python3 -c 'import json, sys; assert json.load(open(sys.argv[1])) == json.load(open(sys.argv[2]))' \
    "$firefox" "$work/firefox-before.json" || fail "Firefox's policies were not put back: $(cat "$firefox")"
rm -r "$browsers/etc/firefox"

echo "two installs that meet take turns: the second reads what the first noted, so the removal still puts Firefox back"
mkdir -p "$(dirname "$firefox")"
cp "$work/firefox-before.json" "$firefox"
# A first install by two callers at once (two users, or two requests of one):
# both wait on the lock, held here, before either has noted anything.
mkdir -p "$filter"
install -m 600 /dev/null "$filter/.install.lock"
exec 9<"$filter/.install.lock"
flock 9
"$package/norvane-webfilter-install" 2>"$work/first.err" &
first=$!
"$package/norvane-webfilter-install" 2>"$work/second.err" &
second=$!
# Both are waiting once the kernel lists two blocked requests for that lock file.
lock_inode=$(stat -c %i "$filter/.install.lock")
until [ "$(grep -c -- "-> FLOCK .*:$lock_inode " /proc/locks)" -ge 2 ]; do
    kill -0 "$first" 2>/dev/null && kill -0 "$second" 2>/dev/null || break
    sleep 0.05
done
flock -u 9
exec 9<&-
wait "$first" || fail "the first install failed: $(cat "$work/first.err")"
wait "$second" || fail "the second install failed: $(cat "$work/second.err")"
# Both installs' stand-ins run in this test's namespace; each is ended by its pid.
for proc in /proc/[0-9]*; do
    [ "$(readlink "$proc/ns/mnt" 2>/dev/null)" = "$(readlink /proc/self/ns/mnt)" ] && kill_stand_in "${proc#/proc/}" 2>/dev/null
done
before_removal
python3 -c 'import json, sys; assert json.load(open(sys.argv[1])) == json.load(open(sys.argv[2]))' \
    "$firefox" "$work/firefox-before.json" || fail "Firefox's policies were not put back: $(cat "$firefox")"
[ ! -e "$browsers/etc/chromium" ] || fail "policy folders were left"
rm -r "$browsers/etc/firefox" "$browsers/var/lib/flatpak/extension" 2>/dev/null || true

echo "through pkexec nobody removes the filter"
install_filter
status=0
PKEXEC_UID=1000 "$package/norvane-webfilter-install" --remove 2>/dev/null || status=$?
[ "$status" -eq 1 ] || fail "a removal through pkexec ended with $status"
status=0
PKEXEC_UID=1000 "$package/norvane-webfilter-install" --other 2>/dev/null || status=$?
[ "$status" -eq 1 ] || fail "an argument through pkexec was accepted"
[ -x "$filter/norvane-webfilter" ] || fail "the filter was removed"
stop_stand_in
before_removal

if [ "$flavour" = rpm ]; then
    echo "PASS"
    exit 0
fi

echo "a purge takes each user's rules folder and nothing it did not make"
mkdir -p "$work/outside" && echo keep >"$work/outside/file"
ln -s "$work/outside" "$rules/0/link"
ln -s "$work/outside" "$rules/1001"
mkdir -p "$rules/notmine" && echo "someone's" >"$rules/README"
sh "$postrm" purge
[ ! -e "$rules/0" ] && [ ! -e "$rules/1000" ] || fail "a user's rules were left"
[ -f "$work/outside/file" ] || fail "the purge followed a link"
[ -L "$rules/1001" ] && [ -d "$rules/notmine" ] && [ -f "$rules/README" ] || fail "the purge took what it did not make"
rm -rf "$rules/1001" "$rules/notmine" "$rules/README"
mkdir -p "$rules/0"
sh "$postrm" purge
[ ! -e /var/lib/norvane ] || fail "the empty folders were left"

echo "PASS"
