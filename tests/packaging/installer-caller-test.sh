#!/usr/bin/env bash
# The web filter installer run by a hostile caller, with the real filter, in
# a mount and network namespace of this test's own (loopback only, a /run of
# its own so systemd is out of sight, the browsers' folders under the test's
# folder): whatever the caller sets around it (a file size limit, an ignored
# SIGXFSZ or SIGCHLD, a ^C or ^Z from its terminal once the old filter has
# stopped), a reinstall never leaves the machine without a filter and its
# packet rules, and a child that failed never counts as one that succeeded.
#   installer-caller-test.sh <norvane-webfilter-install> <norvane-webfilter> <source folder>
# Needs root and namespaces; skips (77) otherwise.
set -uo pipefail
installer=$1
filter_program=$2
source=$3

if [ -z "${NORVANE_CALLER_NAMESPACE:-}" ]; then
    [ "$(id -u)" -eq 0 ] || { echo "SKIP: needs root"; exit 77; }
    unshare -m -n --propagation private true 2>/dev/null || { echo "SKIP: no mount or network namespaces here"; exit 77; }
    exec unshare -m -n --propagation private env NORVANE_CALLER_NAMESPACE=1 "$0" "$@"
fi

work=$(mktemp -d /tmp/norvane-caller-XXXXXX)
app=$work/app
installed=$work/installed
fail() {
    echo "FAIL: $*" >&2
    [ -f "$installed/norvane-webfilter.log" ] && { echo "--- filter log" >&2; tail -20 "$installed/norvane-webfilter.log" >&2; }
    exit 1
}
filter_pid() { cat "$installed/norvane-webfilter.pid" 2>/dev/null; }
# Whether `pid` is the installed filter (a pid noted for one that is gone may be anyone's by now).
is_filter() {
    local exe
    exe=$(readlink "/proc/$1/exe" 2>/dev/null) || return 1
    [ "$exe" = "$installed/norvane-webfilter" ] || [ "$exe" = "$installed/norvane-webfilter (deleted)" ]
}
stop_filter() {
    local pid
    pid=$(filter_pid)
    if [ -n "$pid" ] && is_filter "$pid"; then
        kill "$pid"
        while is_filter "$pid"; do sleep 0.05; done
    fi
}
cleanup() {
    stop_filter
    rm -rf "$work"
}
trap cleanup EXIT

ip link set lo up
mount -t tmpfs tmpfs /run
mkdir -p "$app" "$work/units"
# The unit folder too, for the cases that make the installer believe in systemd.
mount --bind "$work/units" /etc/systemd/system
cp "$installer" "$app/norvane-webfilter-install"
cp "$filter_program" "$app/norvane-webfilter"
cp "$source/packaging/webfilter/norvane-webfilter.service" "$app/"
cat >"$app/norvane-webfilter.json" <<JSON
{"CFBundleVersion": "1",
 "NetworkExtension": {"NEMachServiceName": "/run/norvane/webfilter.sock"},
 "NorvaneWebFilter": {"configurationFolder": "$work/config", "installFolder": "$installed",
                      "policyRoot": "$work/browsers", "queue": 7301}}
JSON

# The machine is protected: the installed filter runs, its packet rules are
# in place and it listens for the applications.
protected() {
    local pid
    pid=$(filter_pid)
    [ -n "$pid" ] && is_filter "$pid" || { echo "no filter runs"; return 1; }
    iptables -w -t mangle -C OUTPUT -j NORVANE_WEBFILTER 2>/dev/null || { echo "no packet rules"; return 1; }
    # A listening socket is flagged __SO_ACCEPTCON (0x10000).
    awk '$8 == "/run/norvane/webfilter.sock" && $4 == "00010000" { found = 1 } END { exit !found }' \
        /proc/net/unix || { echo "nothing listens at /run/norvane/webfilter.sock"; return 1; }
}
no_leftovers() {
    local left
    left=$(find "$installed" /etc/systemd/system -name '*.new' -o -name '*.old' | head -5)
    [ -z "$left" ] || fail "$1 left $left"
}

echo "a first install makes the socket's folder, root's, 0755, and starts a filter that listens"
"$app/norvane-webfilter-install" || fail "the install failed"
[ "$(stat -c '%U %a' /run/norvane)" = "root 755" ] || fail "/run/norvane is $(stat -c '%U %a' /run/norvane)"
why=$(protected) || fail "after the first install: $why"
no_leftovers "the first install"

echo "a file size limit, with SIGXFSZ as it comes or ignored, never costs the running filter"
for caller in "ulimit -f 8" "trap '' XFSZ; ulimit -f 8"; do
    before=$(filter_pid)
    status=0
    bash -c "$caller; exec \"\$0\"" "$app/norvane-webfilter-install" 2>"$work/err" || status=$?
    why=$(protected) || fail "after a reinstall under '$caller' (status $status, $(cat "$work/err")): $why"
    # Where the limit could not be lifted the install fails, and the old filter never stopped.
    [ "$status" -eq 0 ] || [ "$(filter_pid)" = "$before" ] || fail "under '$caller' the old filter was replaced by a failed install"
    [ "$status" -eq 0 ] || grep -q "File too large" "$work/err" || fail "under '$caller': $(cat "$work/err")"
    no_leftovers "a reinstall under '$caller'"
done

echo "the caller's niceness and idle I/O class do not reach the filter"
ionice -c 3 nice -n 19 "$app/norvane-webfilter-install" || fail "the install under ionice and nice failed"
why=$(protected) || fail "after a reinstall under ionice and nice: $why"
pid=$(filter_pid)
[ "$(ps -o ni= -p "$pid" | tr -d ' ')" = 0 ] || fail "the filter runs at niceness $(ps -o ni= -p "$pid")"
ionice -p "$pid" | grep -q '^none' || fail "the filter's I/O class is $(ionice -p "$pid")"

echo "a ^C or ^Z from the caller's terminal once the old filter has stopped does not end the reinstall"
for signal in INT TSTP QUIT; do
    old=$(filter_pid)
    set -m  # the installer leads a process group of its own, as a command run from a terminal does
    "$app/norvane-webfilter-install" 2>"$work/err" &
    caller=$!
    set +m
    while is_filter "$old" && kill -0 "$caller" 2>/dev/null; do :; done
    kill -"$signal" -- "-$caller" 2>/dev/null
    status=0
    wait "$caller" || status=$?
    [ "$status" -eq 0 ] || fail "SIG$signal after the old filter stopped: status $status, $(cat "$work/err")"
    why=$(protected) || fail "after SIG$signal: $why"
    [ "$(filter_pid)" != "$old" ] || fail "SIG$signal: the old filter was not replaced"
done

echo "a filter that cannot listen fails the install, and the old one filters again"
old=$(filter_pid)
stop_filter
mkdir /run/norvane/webfilter.sock  # nothing can bind there now
status=0
"$app/norvane-webfilter-install" 2>"$work/err" || status=$?
[ "$status" -eq 1 ] || fail "an install whose filter cannot listen ended with $status"
grep -q "does not listen" "$work/err" || fail "no word of the socket: $(cat "$work/err")"
pid=$(filter_pid)
[ -n "$pid" ] && is_filter "$pid" && iptables -w -t mangle -C OUTPUT -j NORVANE_WEBFILTER 2>/dev/null ||
    fail "no filter with its packet rules after a failed install"
rmdir /run/norvane/webfilter.sock
stop_filter
"$app/norvane-webfilter-install" || fail "the install failed"
why=$(protected) || fail "after a clean reinstall: $why"

echo "a caller who never reads what the installer says holds up nobody's install"
# Something to say mid-run: a Firefox policies file that is not JSON is left alone, with a word.
mkdir -p "$work/browsers/etc/firefox/policies"
echo 'not JSON' >"$work/browsers/etc/firefox/policies/policies.json"
lock_inode=$(stat -c %i "$installed/.install.lock")
python3 - "$app/norvane-webfilter-install" "$lock_inode" >"$work/quiet.out" 2>&1 <<'PY2' || fail "$(cat "$work/quiet.out")"
import fcntl, os, subprocess, sys, time
installer, inode = sys.argv[1], sys.argv[2]
# The caller's stderr: a pipe it filled and does not read.
r, w = os.pipe()
fcntl.fcntl(w, fcntl.F_SETFL, os.O_NONBLOCK)
try:
    while True:
        os.write(w, b"x" * 4096)
except BlockingIOError:
    pass
fcntl.fcntl(w, fcntl.F_SETFL, 0)
run = subprocess.Popen([installer], stderr=w)
os.close(w)
# Until it waits to write to that pipe, or ends.
while run.poll() is None and "pipe_write" not in open(f"/proc/{run.pid}/wchan").read():
    time.sleep(0.05)
locks = [line for line in open("/proc/locks") if f":{inode} " in line]
if run.poll() is None and locks:
    run.kill()
    sys.exit(f"the installer waits on its caller holding the install lock: {locks}")
said = b""
while chunk := os.read(r, 65536):
    said += chunk
if run.wait() != 0:
    sys.exit(f"the install ended with {run.returncode}: {said[-300:]!r}")
if b"not valid JSON" not in said:
    sys.exit(f"the caller was not told what was left: {said[-300:]!r}")
PY2
why=$(protected) || fail "after an install whose caller did not read: $why"
rm -r "$work/browsers/etc/firefox"

echo "under systemd, with SIGCHLD ignored by the caller, a failed restart is a failed install"
mkdir -p /run/systemd/system
cat >"$work/systemctl" <<SCRIPT
#!/bin/sh
echo "\$*" >>"$work/systemctl.log"
if [ "\$1" = restart ]; then
    # Everything new is in place, whole, before the old filter is touched.
    cmp -s "$installed/norvane-webfilter" "$app/norvane-webfilter" && [ -f /etc/systemd/system/norvane-webfilter.service ] &&
        echo "new files complete" >>"$work/systemctl.log"
    exit 1
fi
exit 0
SCRIPT
chmod 755 "$work/systemctl"
mount --bind "$work/systemctl" /usr/bin/systemctl
status=0
python3 -c 'import os, signal, sys
signal.signal(signal.SIGCHLD, signal.SIG_IGN)
os.execv(sys.argv[1], sys.argv[1:])' "$app/norvane-webfilter-install" 2>"$work/err" || status=$?
umount /usr/bin/systemctl
rmdir /run/systemd/system
[ "$status" -eq 1 ] || fail "a failed systemctl restart under an ignored SIGCHLD ended with $status: $(cat "$work/err")"
grep -q "systemctl restart failed" "$work/err" || fail "no word of the restart: $(cat "$work/err")"
expected="daemon-reload
enable norvane-webfilter.service
restart norvane-webfilter.service
new files complete
daemon-reload
stop norvane-webfilter.service
disable norvane-webfilter.service"
[ "$(cat "$work/systemctl.log")" = "$expected" ] || fail "systemctl was run as: $(cat "$work/systemctl.log")"
[ ! -e /etc/systemd/system/norvane-webfilter.service ] || fail "the unit of a failed first install was left"
no_leftovers "a failed install under systemd"
why=$(protected) || fail "after a failed install under systemd: $why"

echo "PASS"
