#!/bin/sh
# The program never switches the web engine's sandbox off: neither the variable
# nor the Chromium switch appears anywhere in the executable.
# Usage: no_sandbox_switch.sh PROGRAM
set -eu
if grep -a -q -E "QTWEBENGINE_DISABLE_SANDBOX|no-sandbox|disable-web-security|ignore-certificate-errors" "$1"; then
    echo "FAIL: $1 carries a switch that weakens the engine"
    exit 1
fi
echo "no sandbox or certificate switch in $1"
