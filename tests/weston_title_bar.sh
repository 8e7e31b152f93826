#!/bin/sh
# The program in a weston session with Xwayland (WESTON_XWAYLAND=1 tests/wayland_session.sh),
# started as weston's launcher starts it: weston draws no title bar for Wayland windows, so
# the window goes to Xwayland, where weston frames it with one that moves it with the pointer
# and closes it.
# Usage: weston_title_bar.sh PROGRAM    (exits 77, skipped, outside such a session)
set -eu
if [ -z "${SCREEN_DISPLAY:-}" ] || [ -z "${WAYLAND_DISPLAY:-}" ] || [ -z "${DISPLAY:-}" ]; then
    echo "not in a weston session with Xwayland of the tests' own (WESTON_XWAYLAND=1 tests/wayland_session.sh)"
    exit 77
fi
# The pointer is the session's, on the display weston draws into, whose screen is weston's.
user() { DISPLAY=$SCREEN_DISPLAY xdotool "$@"; }
. "$(dirname "$0")/title_bar.sh"
start_program env -u QT_QPA_PLATFORM "$1"

# Weston moves its own pointer by as much as the X pointer moves, from the top left corner
# where it starts (the first move it sees only sets where from): the X pointer goes there too,
# and from then on the two are at one place.
user mousemove 1 1
sleep 0.2
user mousemove 0 0
sleep 0.2

framed_window weston
# Weston's title bar: its middle lies 12 pixels above the window, its close button at its right end.
drags_by_title_bar 12
closes_from_title_bar 12 12
