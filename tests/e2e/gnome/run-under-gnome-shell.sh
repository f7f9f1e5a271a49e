#!/usr/bin/env bash
# Runs a command beside a headless GNOME Shell (Wayland, two virtual
# monitors) with Norvane's extension installed and enabled, and takes it all
# down afterwards. Everything is private: a session bus, a second bus standing
# in for the system bus (the Shell will not start without one), the runtime,
# data, config and dconf folders.
#   run-under-gnome-shell.sh <extension bundle> <uuid> <command...>
# The bundle holds the extension's builds (modules/ for GNOME 45 and later,
# imports/ for 43 and 44); the one for this Shell is installed.
# The extension is installed before the Shell starts (a Shell loads new
# extensions only as it starts). NORVANE_GNOME_EXTENSION=absent leaves it out,
# =disabled installs it without enabling it. The command gets
# NORVANE_TEST_HOME (the private folders' root). Exit 77 (skip) without
# gnome-shell.
set -euo pipefail

bundle=$1 uuid=$2
shift 2
for program in gnome-shell dbus-daemon gsettings; do
    command -v "$program" >/dev/null || { echo "SKIP: $program is not installed (apt-get install gnome-shell)"; exit 77; }
done

major=$(gnome-shell --version | sed -n 's/^GNOME Shell \([0-9]*\).*/\1/p')
if [ "${major:-0}" -ge 45 ]; then extension=$bundle/modules; else extension=$bundle/imports; fi

root=$(mktemp -d /tmp/norvane-gnome.XXXXXX)
runtime=$root/runtime
mkdir -p "$runtime" "$root/data" "$root/config" "$root/cache"
chmod 700 "$runtime"
mkdir -p "$root/services"
[ -e /usr/share/dbus-1/services/ca.desrt.dconf.service ] &&
    ln -s /usr/share/dbus-1/services/ca.desrt.dconf.service "$root/services/"
pids=()
cleanup() {
    touch "$root/stopping"
    # The loop first, so it starts no new Shell, then the Shell.
    [ -n "${loop:-}" ] && kill "$loop" 2>/dev/null && wait "$loop" 2>/dev/null || true
    [ -e "$root/shell.pid" ] && kill "$(cat "$root/shell.pid")" 2>/dev/null || true
    for bus in session system; do
        [ -e "$root/$bus.pid" ] && pids+=("$(cat "$root/$bus.pid")")
    done
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    # dconf's service, started by the bus, writes its last changes as it ends.
    for _ in $(seq 1 50); do
        rm -rf "$root" 2>/dev/null && break
        sleep 0.1
    done
}
trap cleanup EXIT

# A bus that starts no services on demand but dconf (the settings): no
# portals, volume monitors or document store come up beside the Shell.
start_bus() {  # prints the bus address
    local fifo=$root/bus.$1
    cat >"$root/$1.conf" <<CONF
<busconfig>
  <type>session</type>
  <listen>unix:path=$root/$1.socket</listen>
  <servicedir>$root/services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
    mkfifo "$fifo"
    dbus-daemon --config-file="$root/$1.conf" --nofork --nopidfile --print-address=3 3>"$fifo" >/dev/null 2>&1 &
    echo $! >"$root/$1.pid"  # called in a subshell: its pid is read back at the end
    head -n1 <"$fifo"
    rm -f "$fifo"
}

export XDG_RUNTIME_DIR=$runtime XDG_DATA_HOME=$root/data XDG_CONFIG_HOME=$root/config XDG_CACHE_HOME=$root/cache
export DBUS_SESSION_BUS_ADDRESS=$(start_bus session)
export DBUS_SYSTEM_BUS_ADDRESS=$(start_bus system)
# The Shell's settings schema, compiled here when the system's compiled
# schemas lack it (a package installation whose triggers have not run yet).
if ! gsettings list-schemas | grep -qx org.gnome.shell; then
    mkdir -p "$root/schemas"
    glib-compile-schemas --targetdir="$root/schemas" /usr/share/glib-2.0/schemas
    export GSETTINGS_SCHEMA_DIR=$root/schemas
fi
export GSETTINGS_BACKEND=dconf NO_AT_BRIDGE=1 XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=GNOME
unset DISPLAY WAYLAND_DISPLAY

mode=${NORVANE_GNOME_EXTENSION:-enabled}
if [ "$mode" != absent ]; then
    mkdir -p "$XDG_DATA_HOME/gnome-shell/extensions"
    cp -r "$extension" "$XDG_DATA_HOME/gnome-shell/extensions/$uuid"
fi
if [ "$mode" = enabled ]; then
    gsettings set org.gnome.shell enabled-extensions "['$uuid']"
fi
gsettings set org.gnome.shell welcome-dialog-last-shown-version "'999'" 2>/dev/null || true

# Like a session manager, a Shell that ends is started again (the tests
# kill it to see it restart); the command gets its pid file.
shell_loop() {
    while [ -d "$root" ] && [ ! -e "$root/stopping" ]; do
        NORVANE_SHELL_TEST_HOOKS=1 gnome-shell --headless --wayland --virtual-monitor 1024x768 \
            --virtual-monitor 800x600 >>"$root/shell.log" 2>&1 &
        echo $! >"$root/shell.pid"
        wait $! || true
    done
}
shell_loop &
loop=$!

# Ready once it answers on its own object (it owns its name a little
# before) and has made its Wayland socket. It opens the Overview, which holds
# the keyboard, when its start-up is complete: that is waited for (up to
# 20 s) and the Overview closed.
overview() {  # prints true or false; fails while the Shell does not answer
    gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
        --method org.freedesktop.DBus.Properties.Get org.gnome.Shell OverviewActive 2>/dev/null |
        grep -o 'true\|false'
}
ready=0
for _ in $(seq 1 600); do
    if [ -S "$runtime/wayland-0" ] && overview >/dev/null; then
        ready=1
        break
    fi
    sleep 0.05
done
if [ $ready = 0 ]; then
    echo "run-under-gnome-shell: the Shell did not start:" >&2
    cat "$root/shell.log" >&2
    exit 1
fi
for _ in $(seq 1 400); do
    [ "$(overview)" = true ] && break
    sleep 0.05
done
for _ in $(seq 1 100); do
    gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
        --method org.freedesktop.DBus.Properties.Set org.gnome.Shell OverviewActive '<false>' >/dev/null
    [ "$(overview)" = false ] && break
    sleep 0.1
done

# XWayland's display, for X11 clients, where the Shell started one.
x11=$(sed -n 's/.*Using public X11 display \(:[0-9]*\).*/\1/p' "$root/shell.log" | tail -n1)

xauthority=$(ls "$runtime"/.mutter-Xwaylandauth.* 2>/dev/null | head -n1 || true)

status=0
XAUTHORITY=$xauthority DISPLAY=$x11 WAYLAND_DISPLAY=wayland-0 NORVANE_TEST_HOME=$root NORVANE_SHELL_LOG=$root/shell.log NORVANE_SHELL_PIDFILE=$root/shell.pid "$@" || status=$?
if [ $status != 0 ] && [ $status != 77 ]; then
    echo "--- the Shell's log:" >&2
    grep -v "^$" "$root/shell.log" | tail -40 >&2
fi
exit "$status"
