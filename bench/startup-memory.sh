#!/usr/bin/env bash
# Start-up and memory of Norvane against WebKitGTK's MiniBrowser showing the
# same web application (served to MiniBrowser over local HTTP, since its paths
# are absolute). Run under run-under-x.sh, without a window manager:
#   startup-memory.sh <build dir> [runs]
set -euo pipefail
build=$1
runs=${2:-10}
minibrowser=$(ls /usr/lib/*/webkit2gtk-4.1/MiniBrowser 2>/dev/null | head -1)
[ -x "$minibrowser" ] || { echo "MiniBrowser not found (package libwebkit2gtk-4.1-0)" >&2; exit 1; }

work=$(mktemp -d)
export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache XDG_STATE_HOME=$work/state
port=$((20000 + RANDOM % 20000))
python3 -m http.server "$port" --bind 127.0.0.1 --directory "$build/share/norvane/web" >/dev/null 2>&1 &
server=$!
trap 'kill $server 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 50); do curl -sf "http://127.0.0.1:$port/" >/dev/null && break; sleep 0.1; done

"$build/bin/norvane_startup_bench" "$build/bin/norvane" "$minibrowser" "http://127.0.0.1:$port/" "$runs"
