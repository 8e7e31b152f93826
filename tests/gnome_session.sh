#!/bin/sh
# Runs a command in a GNOME session of its own, as GNOME on Wayland starts programs: GNOME's
# compositor (mutter, nested in the private Xvfb of tests/x11_session.sh, started for it when
# not given one), with its own runtime folder and session bus, and its Xwayland. The command
# gets WAYLAND_DISPLAY, Xwayland's DISPLAY, XDG_SESSION_TYPE=wayland and XDG_CURRENT_DESKTOP=GNOME;
# and, to drive and see the session from outside as a user would, the display mutter draws into in SCREEN_DISPLAY (and
# SCREEN_XAUTHORITY): its pointer is the session's pointer, its picture the session's screen.
# Usage: gnome_session.sh COMMAND [ARGS...]
set -eu
# Mutter draws into an X server of the tests' own, never into the caller's.
if [ -z "${QUELMARIN_PRIVATE_DISPLAY:-}" ]; then
    exec sh "$(dirname "$0")/x11_session.sh" sh "$0" "$@"
fi
if [ -z "${GNOME_SESSION_BUS:-}" ]; then
    GNOME_SESSION_BUS=1 exec dbus-run-session -- sh "$0" "$@"
fi

runtime=$(mktemp -d)
chmod 700 "$runtime"
trap 'rm -rf "$runtime"' EXIT
socket=quelmarin-gnome-test
# The command runs as mutter's child, which ends the session when it ends.
SCREEN_DISPLAY=$DISPLAY SCREEN_XAUTHORITY=${XAUTHORITY:-} XDG_RUNTIME_DIR=$runtime \
    MUTTER_DEBUG_DUMMY_MODE_SPECS=1024x768 \
    mutter --wayland --nested --sm-disable --wayland-display=$socket -- \
    env XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=GNOME sh -c '"$@" >"$0" 2>&1; echo $? >"$0.status"' \
    "$runtime/command.log" "$@" >"$runtime/mutter.log" 2>&1 || true
cat "$runtime/command.log" 2>/dev/null || true
if [ ! -f "$runtime/command.log.status" ]; then
    echo "mutter did not run the command:"
    cat "$runtime/mutter.log"
    exit 1
fi
exit "$(cat "$runtime/command.log.status")"
