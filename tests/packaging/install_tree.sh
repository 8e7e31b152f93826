#!/bin/sh
# Installs into a temporary prefix and checks the tree and its desktop metadata.
# Usage: install_tree.sh BUILD_DIR APP_ID WINDOW_VERSION
set -eu
build=$1 id=$2 version=$3
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null

expected="bin/Morlaven
share/applications/$id.desktop
share/doc/quelmarin/changelog.gz
share/doc/quelmarin/copyright
share/icons/hicolor/16x16/apps/$id.png
share/icons/hicolor/256x256/apps/$id.png
share/icons/hicolor/48x48/apps/$id.png
share/icons/hicolor/scalable/apps/$id.svg
share/man/man1/Morlaven.1.gz
share/metainfo/$id.metainfo.xml"
actual=$(cd "$prefix" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
if [ "$actual" != "$expected" ]; then
    echo "installed tree differs:"
    printf '%s\n' "$expected" >"$prefix/expected"
    printf '%s\n' "$actual" | diff "$prefix/expected" - || true
    exit 1
fi

for size in 16 48 256; do
    file "$prefix/share/icons/hicolor/${size}x$size/apps/$id.png" | grep -q "$size x $size" ||
        { echo "icon ${size}x$size has the wrong size"; exit 1; }
done

desktop="$prefix/share/applications/$id.desktop"
desktop-file-validate "$desktop"
grep -qx "Exec=Morlaven" "$desktop"
grep -qx "Icon=$id" "$desktop"
# What the window's WM_CLASS says, so that launcher and taskbar group them.
grep -qx "StartupWMClass=Quelmarin" "$desktop"

metainfo="$prefix/share/metainfo/$id.metainfo.xml"
appstreamcli validate --no-net --pedantic "$metainfo"
grep -q "<id>$id</id>" "$metainfo"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo"
grep -qF "<release version=\"$version\"" "$metainfo"

echo "install tree OK"
