#!/bin/sh
# The program in a weston session with Xwayland (WESTON_XWAYLAND=1 tests/wayland_session.sh),
# started as weston's launcher starts it: weston draws no title bar for Wayland windows, so
# the window goes to Xwayland, where weston frames it with one that moves it with the pointer
# and closes it.
# Usage: weston_title_bar.sh PROGRAM    (exits 77, skipped, outside such a session)
set -eu
program=$1
if [ -z "${SCREEN_DISPLAY:-}" ] || [ -z "${WAYLAND_DISPLAY:-}" ] || [ -z "${DISPLAY:-}" ]; then
    echo "not in a weston session with Xwayland of the tests' own (WESTON_XWAYLAND=1 tests/wayland_session.sh)"
    exit 77
fi
# Root cannot run the engine's sandbox.
[ "$(id -u)" -ne 0 ] || set -- "$@" --webEngineArgs --no-sandbox
shift
log=$(mktemp)
env -u QT_QPA_PLATFORM "$program" "$@" >"$log" 2>&1 &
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

# The pointer is the session's, on the display weston draws into, whose screen is weston's.
user() { DISPLAY=$SCREEN_DISPLAY xdotool "$@"; }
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
# Drags the title bar from the point "$1 $2" by "$3 $4", as a user does, in small steps.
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

# Weston moves its own pointer by as much as the X pointer moves, from the top left corner
# where it starts (the first move it sees only sets where from): the X pointer goes there too,
# and from then on the two are at one place.
user mousemove 1 1
sleep 0.2
user mousemove 0 0
sleep 0.2

window=""
tries=0
while [ -z "$window" ]; do
    kill -0 "$pid" 2>/dev/null || fail "the program ended"
    grep -q "libqwayland" "/proc/$pid/maps" 2>/dev/null && fail "the window went to Wayland itself, with no title bar"
    [ $tries -lt 300 ] || fail "no window on Xwayland within 30 s"
    window=$(xdotool search --all --onlyvisible --pid "$pid" --classname '^Morlaven$' 2>/dev/null | head -1) || true
    sleep 0.1
    tries=$((tries + 1))
done
tries=0
while xwininfo -children -id "$window" | grep -q "^  Parent window id: .*(the root window)"; do
    [ $tries -lt 100 ] || fail "weston put no frame around the window"
    sleep 0.1
    tries=$((tries + 1))
done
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
# Weston's title bar lies right above the window, its close button at its right end.
title=$((y - 12))

before=$(where)
drag $((x + 120)) $title 100 60
moved_from "$before"
set -- $(where)
[ "$1 $2" = "$((x + 100)) $((y + 60))" ] || fail "dragged by 100,60 from $x,$y, the window is at $1,$2"
x=$1 y=$2 title=$((y - 12))

user mousemove $((x + width - 12)) $title click 1
tries=0
while kill -0 "$pid" 2>/dev/null; do
    [ $tries -lt 300 ] || fail "the title bar's close button did not end the program"
    sleep 0.1
    tries=$((tries + 1))
done
echo "title bar OK"
