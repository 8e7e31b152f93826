#!/bin/sh
# The program in a GNOME session on Wayland (tests/gnome_session.sh), started as GNOME starts
# it: its window has a title bar that moves it with the pointer and closes it, and a
# double-click there (maximize, in GNOME) changes neither its size nor its place.
# Usage: gnome_title_bar.sh PROGRAM    (exits 77, skipped, outside such a session)
set -eu
program=$1
if [ -z "${SCREEN_DISPLAY:-}" ] || [ "${XDG_CURRENT_DESKTOP:-}" != GNOME ]; then
    echo "not in a GNOME session of the tests' own (tests/gnome_session.sh)"
    exit 77
fi
# Root cannot run the engine's sandbox.
[ "$(id -u)" -ne 0 ] || set -- "$@" --webEngineArgs --no-sandbox
shift
log=$(mktemp)
"$program" "$@" >"$log" 2>&1 &
pid=$!
finish() {
    kill "$pid" 2>/dev/null || true
    rm -f "$log"
}
trap finish EXIT
fail() {
    echo "FAIL: $*"
    cat "$log"
    exit 1
}

# The pointer and the picture are the session's screen's, the display that mutter draws into.
user() { DISPLAY=$SCREEN_DISPLAY XAUTHORITY=$SCREEN_XAUTHORITY xdotool "$@"; }
# The window's place and size as "X Y WIDTH HEIGHT", from Xwayland.
where() {
    xwininfo -id "$window" | awk '/Absolute upper-left X/ { x = $4 } /Absolute upper-left Y/ { y = $4 }
        /Width:/ { w = $2 } /Height:/ { h = $2 } END { print x, y, w, h }'
}
# Waits, at most 10 s, until the window is somewhere other than "$1".
moved_from() {
    tries=0
    while [ "$(where)" = "$1" ] && [ $tries -lt 100 ]; do
        sleep 0.1
        tries=$((tries + 1))
    done
}
# Drags the title bar from the point "$1 $2" by "$3 $4", as a user does: the pointer rests
# there first, then moves in small steps, with the time a hand takes (a busy compositor may
# not have taken the press yet when the first move comes).
drag() {
    user mousemove "$1" "$2"
    sleep 0.3
    user mousedown 1
    sleep 0.3
    for step in 1 2 3 4 5; do
        user mousemove $(($1 + $3 * step / 5)) $(($2 + $4 * step / 5))
        sleep 0.1
    done
    sleep 0.3
    user mouseup 1
}

# Its window, on Xwayland: on Wayland itself Qt 6.4 draws it no title bar, and Qt 6.8 one with
# no close button here (no desktop portal tells it GNOME's button layout).
window=""
tries=0
while [ -z "$window" ]; do
    kill -0 "$pid" 2>/dev/null || fail "the program ended"
    grep -q "libqwayland" "/proc/$pid/maps" 2>/dev/null &&
        fail "the window went to Wayland itself ($(grep -o "libQt6Core.so.6[0-9.]*" "/proc/$pid/maps" | head -1))"
    [ $tries -lt 300 ] || fail "no window within 30 s"
    # The program's own, not the frame that Debian 13's mutter draws around it in a client of its
    # own, which carries the program's pid and caption too.
    window=$(xdotool search --all --onlyvisible --pid "$pid" --classname '^Morlaven$' 2>/dev/null | head -1) || true
    sleep 0.1
    tries=$((tries + 1))
done
# Mapped is not yet framed: the window manager puts it into a frame of its own.
tries=0
while xwininfo -children -id "$window" | grep -q "^  Parent window id: .*(the root window)"; do
    [ $tries -lt 100 ] || fail "the window manager put no frame around the window"
    sleep 0.1
    tries=$((tries + 1))
done
# Framed is not yet placed for good: the window manager may still move it.
placed="" tries=0
while [ "$placed" != "$(where)" ]; do
    [ $tries -lt 20 ] || fail "the window does not keep still"
    placed=$(where)
    sleep 0.3
    tries=$((tries + 1))
done
set -- $(where)
x=$1 y=$2 width=$3 height=$4
[ "$width $height" = "497 592" ] || fail "the window is ${width}x$height"
title=$((y - 18))

# Dragged by its title bar, it follows the pointer.
before=$(where)
drag $((x + 120)) $title 100 60
moved_from "$before"
set -- $(where)
[ "$1 $2" = "$((x + 100)) $((y + 60))" ] || fail "dragged by 100,60 from $x,$y, the window is at $1,$2"
x=$1 y=$2 title=$((y - 18))

# A double-click on the title bar leaves it as it is: what a second drag finds shows that.
user mousemove $((x + 120)) $title click --repeat 2 --delay 80 1
# A press that follows within the double-click time would be a third click, not a drag.
sleep 1
drag $((x + 120)) $title -40 -30
moved_from "$x $y $width $height"
set -- $(where)
[ "$*" = "$((x - 40)) $((y - 30)) 497 592" ] ||
    fail "after a double-click on the title bar, at $x,$y, and a drag by -40,-30, the window is at $1,$2, ${3}x$4"
x=$1 y=$2 title=$((y - 18))

# Its close button ends the program.
user mousemove $((x + width - 20)) $title click 1
tries=0
while kill -0 "$pid" 2>/dev/null; do
    [ $tries -lt 300 ] || fail "the title bar's close button did not end the program"
    sleep 0.1
    tries=$((tries + 1))
done
echo "title bar OK"
