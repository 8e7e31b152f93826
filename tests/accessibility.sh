#!/bin/sh
# Runs tst_accessibility.py where nothing of it can reach the desktop it was started from:
# an X server of its own (x11_session.sh), the tests' private network (the lookup host on
# loopback), a session bus and an accessibility bus of its own, and a fresh home and runtime
# folder.
# Usage: accessibility.sh PROGRAM QR_FIXTURE PUBLISHER_HOST
set -eu
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${ACCESSIBILITY_INSIDE:-}" ]; then
    ACCESSIBILITY_INSIDE=1 exec sh "$here/x11_session.sh" sh "$here/private_net.sh" sh "$0" "$@"
fi

# The accessibility bus would otherwise live in the desktop's runtime folder, and its
# settings in the desktop's dconf.
XDG_RUNTIME_DIR="$HOME/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
export XDG_RUNTIME_DIR GSETTINGS_BACKEND=memory
unset DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS
exec dbus-run-session -- /usr/bin/python3 "$here/access/tst_accessibility.py" "$@"
