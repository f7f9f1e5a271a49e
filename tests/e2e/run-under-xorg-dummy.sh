#!/usr/bin/env bash
# Runs a command inside a private D-Bus session and its own Xorg server with
# the dummy video driver, and takes both down afterwards. Unlike Xvfb, its
# RandR outputs change mode, move and switch off, as real monitors do; it
# starts with two: DUMMY0 1280x800 at 0,0 and DUMMY1 1024x768 right of it.
# Needs xserver-xorg-core, xserver-xorg-video-dummy and xrandr; exits 77
# (skipped) without them.
set -euo pipefail
command -v Xorg >/dev/null && command -v xrandr >/dev/null && [ -e /usr/lib/xorg/modules/drivers/dummy_drv.so ] || {
  echo "no Xorg with the dummy driver" >&2
  exit 77
}
folder=$(mktemp -d /tmp/norvane-xorg-XXXXXX)
cat >"$folder/dummy.conf" <<'CONF'
Section "Device"
  Identifier "card"
  Driver "dummy"
  VideoRam 256000
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
EndSection
Section "Screen"
  Identifier "screen"
  Device "card"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual 2560 1024
  EndSubSection
EndSection
CONF
number=90
while [ -e "/tmp/.X11-unix/X$number" ] || [ -e "/tmp/.X$number-lock" ]; do number=$((number + 1)); done
Xorg ":$number" -config "$folder/dummy.conf" -noreset -nolisten tcp -logfile "$folder/xorg.log" >/dev/null 2>&1 &
server=$!
cleanup() {
  kill "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
  rm -rf "$folder"
}
trap cleanup EXIT
export DISPLAY=":$number"
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
xrandr --addmode DUMMY1 1024x768
xrandr --output DUMMY0 --mode 1280x800 --pos 0x0 --output DUMMY1 --mode 1024x768 --pos 1280x0
dbus-run-session -- env NO_AT_BRIDGE=1 "$@"
