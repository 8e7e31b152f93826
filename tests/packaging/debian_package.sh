#!/bin/sh
# Builds the .deb, lints it, installs it and removes it again.
# Usage: debian_package.sh BUILD_DIR
set -eu
build=$1
if [ "$(id -u)" -ne 0 ]; then
    echo "installing a package needs root; skipped"
    exit 77
fi
if dpkg-query -W -f='${Status}' quelmarin 2>/dev/null | grep -q "ok installed"; then
    echo "quelmarin is installed on this machine already; skipped"
    exit 77
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

(cd "$build" && cpack -G DEB -B "$out" >/dev/null)
deb=$(ls "$out"/*.deb)

fail() { echo "FAIL: $*"; exit 1; }
[ "$(dpkg-deb -f "$deb" Package)" = quelmarin ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = 1.0.0.0 ] || fail "package version"
depends=$(dpkg-deb -f "$deb" Depends)
for needed in fonts-noto-cjk libqt6webenginewidgets6 libqt6widgets6 libqt6printsupport6 libzxing libqrencode; do
    echo "$depends" | grep -q "$needed" || fail "Depends lacks $needed: $depends"
done
# What apt installs with it unless told otherwise; Depends would do as well.
wanted="$depends, $(dpkg-deb -f "$deb" Recommends)"
for needed in qt6-wayland qt6-translations-l10n xdg-utils; do
    echo "$wanted" | tr ',|' '\n\n' | sed 's/ *(.*//; s/^ *//' | grep -qx "$needed" ||
        fail "neither Depends nor Recommends has $needed: $wanted"
done

lintian --fail-on error "$deb" 2>&1 | grep -v "running with root privileges" || true
lintian --fail-on error "$deb" >/dev/null 2>&1 || fail "lintian reports errors"

dpkg -i "$deb" >/dev/null
files=$(dpkg -L quelmarin)
[ -x /usr/bin/Morlaven ] || fail "no /usr/bin/Morlaven after dpkg -i"
dpkg -r quelmarin >/dev/null
dpkg --purge quelmarin >/dev/null
for path in $files; do
    if [ -f "$path" ]; then
        fail "$path left behind after dpkg -r"
    fi
done
echo "Debian package OK"
