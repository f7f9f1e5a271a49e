#!/usr/bin/env bash
# The web application's benchmark in the real program under Xvfb: medians in
# milliseconds of Today drawn with 4 and with 50 habits (three years of
# ticks), a tick until the screen shows it, one habit's History over a year,
# and the export of the whole document (and its size in KiB).
#   cmake --build build --target norvane_app_bench && bench/webapp.sh [build]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
exec "$root/tests/e2e/run-under-x.sh" "$root/tests/e2e/app/page-checks.sh" "$build/app-bench/bin/norvane" bench
