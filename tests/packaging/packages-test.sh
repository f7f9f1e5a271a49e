#!/usr/bin/env bash
# Builds the .deb and the .rpm from the build tree and looks into both: the
# files each installs (the program, its web folder, the launcher, the login
# autostart entry, the AppStream metadata, the filter and its installer), the
# dependencies under each family's own names, the emoji font they recommend,
# and the removal scripts (the .rpm's, taken out of it, run like the .deb's
# by removal-test.sh).
#   packages-test.sh <build folder> <source folder> <version>
set -euo pipefail
build=$1
source=$2
version=$3
command -v rpm >/dev/null && command -v rpmbuild >/dev/null ||
    { echo "SKIP: rpm and rpmbuild (package rpm) are not installed"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --build "$build" --target deb >"$work/deb.log" 2>&1 || { cat "$work/deb.log"; fail "the .deb was not built"; }
cmake --build "$build" --target rpm >"$work/rpm.log" 2>&1 || { cat "$work/rpm.log"; fail "the .rpm was not built"; }
deb=$(ls "$build"/norvane_"$version"_*.deb | head -1)
rpmfile=$(ls "$build"/norvane-"$version"-1.*.rpm | head -1)
[ -f "$deb" ] || fail "no .deb"
[ -f "$rpmfile" ] || fail "no .rpm"

wanted=(
    /usr/bin/norvane
    /usr/share/norvane/web/index.html
    /usr/share/applications/com.wrenfield.app.desktop
    /usr/share/icons/hicolor/scalable/apps/com.wrenfield.app.svg
    /usr/share/metainfo/com.wrenfield.app.metainfo.xml
    /usr/share/dbus-1/services/com.wrenfield.app.service
    /etc/xdg/autostart/com.wrenfield.app.desktop
    /usr/libexec/norvane/norvane-webfilter
    /usr/libexec/norvane/norvane-webfilter-install
)
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$work/deb.files"
rpm -qlp "$rpmfile" >"$work/rpm.files" 2>/dev/null
for file in "${wanted[@]}"; do
    grep -qx "$file" "$work/deb.files" || fail "the .deb lacks $file"
    grep -qx "$file" "$work/rpm.files" || fail "the .rpm lacks $file"
done
for shared in /usr /usr/share /usr/share/icons /etc /etc/xdg /etc/xdg/autostart /usr/libexec; do
    grep -qx "$shared" "$work/rpm.files" && fail "the .rpm claims the system's folder $shared"
done

echo "the autostart entry starts Norvane in the background"
dpkg-deb -x "$deb" "$work/deb"
grep -qx "Exec=norvane --background" "$work/deb/etc/xdg/autostart/com.wrenfield.app.desktop" ||
    fail "the autostart entry: $(cat "$work/deb/etc/xdg/autostart/com.wrenfield.app.desktop")"

echo "dependencies under each family's names; both recommend an emoji font"
dpkg-deb -f "$deb" Depends | grep -q "libwebkit2gtk-4.1-0" || fail "the .deb does not depend on WebKitGTK"
[ "$(dpkg-deb -f "$deb" Recommends)" = "fonts-noto-color-emoji" ] || fail "the .deb recommends $(dpkg-deb -f "$deb" Recommends)"
rpm -qp --requires "$rpmfile" 2>/dev/null >"$work/rpm.requires"
for name in webkit2gtk4.1 gtk3 libayatana-appindicator-gtk3 polkit iptables 'libwebkit2gtk-4.1.so.0()(64bit)'; do
    grep -qxF "$name" "$work/rpm.requires" || fail "the .rpm does not require $name: $(tr '\n' ' ' <"$work/rpm.requires")"
done
for debian in pkexec policykit-1 libgtk-3-0 libwebkit2gtk-4.1-0 libnotify4; do
    grep -qF "$debian" "$work/rpm.requires" && fail "the .rpm requires the Debian name $debian"
done
[ "$(rpm -qp --recommends "$rpmfile" 2>/dev/null)" = "google-noto-color-emoji-fonts" ] ||
    fail "the .rpm recommends $(rpm -qp --recommends "$rpmfile" 2>/dev/null)"

echo "the same removal scripts"
dpkg-deb -e "$deb" "$work/control"
cmp -s "$work/control/prerm" "$source/packaging/debian/prerm" || fail "the .deb's prerm is not packaging/debian/prerm"
cmp -s "$work/control/postrm" "$source/packaging/debian/postrm" || fail "the .deb's postrm is not packaging/debian/postrm"
rpm -qp --qf '%{PREUN}' "$rpmfile" >"$work/preun" 2>/dev/null
rpm -qp --qf '%{POSTUN}' "$rpmfile" >"$work/postun" 2>/dev/null
grep -q -- '--remove' "$work/preun" || fail "the .rpm's preun does not remove the filter: $(cat "$work/preun")"
status=0
"$source/tests/packaging/removal-test.sh" "$build/bin/norvane-webfilter-install" "$source" rpm "$work/preun" "$work/postun" ||
    status=$?
[ "$status" -eq 0 ] || [ "$status" -eq 77 ] || fail "the .rpm's scripts failed the removal test"
[ "$status" -eq 77 ] && echo "(the scripts' run was skipped: it needs root and mount namespaces)"
echo "PASS"
