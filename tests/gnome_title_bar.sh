#!/bin/sh
# The program in a GNOME session on Wayland (tests/gnome_session.sh), started as GNOME starts
# it: its window has a title bar that moves it with the pointer and closes it, and a
# double-click there (maximize, in GNOME) changes neither its size nor its place.
# Usage: gnome_title_bar.sh PROGRAM    (exits 77, skipped, outside such a session)
set -eu
if [ -z "${SCREEN_DISPLAY:-}" ] || [ "${XDG_CURRENT_DESKTOP:-}" != GNOME ]; then
    echo "not in a GNOME session of the tests' own (tests/gnome_session.sh)"
    exit 77
fi
# The pointer and the picture are the session's screen's, the display that mutter draws into.
user() { DISPLAY=$SCREEN_DISPLAY XAUTHORITY=$SCREEN_XAUTHORITY xdotool "$@"; }
. "$(dirname "$0")/title_bar.sh"
start_program "$1"

framed_window mutter
# Mutter's title bar: its middle lies 18 pixels above the window.
drags_by_title_bar 18

# A double-click on the title bar leaves it as it is: what a second drag finds shows that.
user mousemove $((x + 120)) $((y - 18)) click --repeat 2 --delay 80 1
# A press that follows within the double-click time would be a third click, not a drag.
sleep 1
drag $((x + 120)) $((y - 18)) -40 -30
moved_from "$x $y $width $height"
set -- $(where)
[ "$*" = "$((x - 40)) $((y - 30)) 497 592" ] ||
    fail "after a double-click on the title bar, at $x,$y, and a drag by -40,-30, the window is at $1,$2, ${3}x$4"
x=$1 y=$2

closes_from_title_bar 18 20
