#!/bin/sh
# Compiles the Windows resource script and checks what the executable would carry.
# Usage: windows_resources.sh BUILD_DIR
set -eu
build=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
windres=x86_64-w64-mingw32-windres

"$windres" --preprocessor=cpp -i "$build/Morlaven.rc" -O res -o "$out/Morlaven.res"
"$windres" -i "$out/Morlaven.res" -O rc -o "$out/decompiled.rc"

fail() { echo "FAIL: $*"; exit 1; }
has() { grep -qF -- "$1" "$out/decompiled.rc" || fail "resources lack: $1"; }

has '"MAINICON" 14 /* RT_GROUP_ICON */'
has '0, 1, 1,	 /* Has 1 elements.  */'
# 48 x 48 (octal 060), 32 bits per pixel
has '"\060\060\000\000", 1, 32,'

has '1 VERSIONINFO'
has ' FILEVERSION 1, 0, 0, 0'
has ' PRODUCTVERSION 1, 0, 0, 0'
has ' FILETYPE 0x1'
has 'BLOCK "040904E4"'
has 'VALUE "FileVersion", "1.0.0.0"'
has 'VALUE "ProductVersion", "1.0.0.0"'
has 'VALUE "Translation", 0x409, 1252'
values=$(grep -c 'VALUE "' "$out/decompiled.rc")
[ "$values" -eq 3 ] || fail "the version block holds $values values, not FileVersion, ProductVersion and Translation"

has '1 24 /* RT_MANIFEST */'
manifest() { grep -aqF -- "$1" "$out/Morlaven.res" || fail "manifest lacks: $1"; }
manifest 'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"'
manifest 'processorArchitecture="*"'
manifest 'language="*"'
manifest '<requestedExecutionLevel level="asInvoker" uiAccess="false"/>'
echo "Windows resources OK"
