#!/usr/bin/env bash
# Runs a command inside a private D-Bus session and its own X server, and takes
# both down afterwards. Used by the end-to-end tests and by `./dev run` on
# machines without a display.
set -euo pipefail
exec dbus-run-session -- xvfb-run -a -s "-screen 0 1440x900x24 -nolisten tcp" env NO_AT_BRIDGE=1 "$@"
