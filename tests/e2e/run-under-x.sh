#!/usr/bin/env bash
# Runs a command inside a private D-Bus session and its own X server, and takes
# both down afterwards. Used by the end-to-end tests and by `./dev run` on
# machines without a display.
#
# The X server picks its own free display (-displayfd): tests started at the
# same moment never race for one display number and end up sharing a server.
set -euo pipefail

fifo=$(mktemp -u)
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1440x900x24 -nolisten tcp 3>"$fifo" 2>/dev/null &
server=$!
display=$(head -n1 <"$fifo")
rm -f "$fifo"
stop_server() { kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; }
trap stop_server EXIT
[ -n "$display" ] || { echo "run-under-x: the X server did not start" >&2; exit 1; }

# The bus itself does not see the display: services it would start on demand
# (a notification server) stay away unless a test starts them itself.
status=0
dbus-run-session -- env DISPLAY=":$display" NO_AT_BRIDGE=1 "$@" || status=$?
exit "$status"
