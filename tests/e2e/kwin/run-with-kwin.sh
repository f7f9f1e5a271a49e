#!/usr/bin/env bash
# Runs a KWin test on a private session bus; skipped (77) where KWin's Wayland
# compositor is not installed.
set -euo pipefail
if [ ! -x /usr/bin/kwin_wayland ] && [ ! -e /usr/bin/kwin_wayland ]; then
  echo "SKIPPED: kwin_wayland is not installed (Debian package kwin-wayland)" >&2
  exit 77
fi
exec dbus-run-session -- env -u DISPLAY -u WAYLAND_DISPLAY NO_AT_BRIDGE=1 "$@"
