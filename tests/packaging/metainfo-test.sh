#!/usr/bin/env bash
# The AppStream metadata as software centres check it (appstreamcli, without
# the network), with the README's screenshots and this version's release.
#   metainfo-test.sh <com.wrenfield.app.metainfo.xml>
set -euo pipefail
file=$1
command -v appstreamcli >/dev/null || { echo "SKIP: appstreamcli (package appstream) is not installed"; exit 77; }
fail() { echo "FAIL: $*" >&2; exit 1; }

appstreamcli validate --no-net "$file" || fail "appstreamcli finds fault with $file"
for shot in norvane-today-light.png norvane-today-dark.png; do
    grep -q "<image>https://[^<]*/$shot</image>" "$file" || fail "no screenshot $shot"
done
grep -q '<launchable type="desktop-id">com.wrenfield.app.desktop</launchable>' "$file" || fail "no launchable"
grep -q '<release version="[0-9]' "$file" || fail "no release notes"
# A broken copy must fail, so the check above is a real one.
broken=$(mktemp)
trap 'rm -f "$broken"' EXIT
sed 's|<id>com.wrenfield.app</id>||' "$file" >"$broken"
if appstreamcli validate --no-net "$broken" >/dev/null 2>&1; then fail "a component without an id passed"; fi
echo "PASS"
