# What the title-bar checks share, sourced by gnome_title_bar.sh and weston_title_bar.sh: the
# program started with its output kept, and the window that a compositor's window manager
# frames on Xwayland, dragged and closed through the pointer. The sourcing script defines
# user (xdotool on the screen that the compositor draws into) first.

# Starts the command, the program (and its arguments), as root without the engine's sandbox,
# which cannot run as root; its output goes to $log, and it ends with the script.
start_program() {
    [ "$(id -u)" -ne 0 ] || set -- "$@" --webEngineArgs --no-sandbox
    log=$(mktemp)
    "$@" >"$log" 2>&1 &
    pid=$!
    trap 'kill "$pid" 2>/dev/null || true; rm -f "$log"' EXIT
}
fail() {
    echo "FAIL: $*"
    cat "$log"
    exit 1
}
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

# The program's window on Xwayland (on Wayland itself Qt 6.4 draws it no title bar, and Qt 6.8
# one with no close button where no desktop portal tells it the desktop's button layout),
# framed by the window manager, "$1", and keeping still: sets window, x, y, width and height.
framed_window() {
    window=""
    tries=0
    while [ -z "$window" ]; do
        kill -0 "$pid" 2>/dev/null || fail "the program ended"
        grep -q "libqwayland" "/proc/$pid/maps" 2>/dev/null &&
            fail "the window went to Wayland itself ($(grep -o "libQt6Core.so.6[0-9.]*" "/proc/$pid/maps" | head -1))"
        [ $tries -lt 300 ] || fail "no window on Xwayland within 30 s"
        # The program's own, not a frame that the window manager draws around it in a client of
        # its own (Debian 13's mutter), which carries the program's pid and caption too.
        window=$(xdotool search --all --onlyvisible --pid "$pid" --classname '^Morlaven$' 2>/dev/null | head -1) || true
        sleep 0.1
        tries=$((tries + 1))
    done
    # Mapped is not yet framed: the window manager puts it into a frame of its own.
    tries=0
    while xwininfo -children -id "$window" | grep -q "^  Parent window id: .*(the root window)"; do
        [ $tries -lt 100 ] || fail "$1 put no frame around the window"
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
}

# Dragged by its title bar, "$1" pixels above the window, the window follows the pointer.
drags_by_title_bar() {
    before=$(where)
    drag $((x + 120)) $((y - $1)) 100 60
    moved_from "$before"
    # A busy compositor may miss a drag's press, as a hand would find: the hand tries once more.
    if [ "$(where)" = "$before" ]; then
        drag $((x + 120)) $((y - $1)) 100 60
        moved_from "$before"
    fi
    set -- $(where)
    [ "$1 $2" = "$((x + 100)) $((y + 60))" ] || fail "dragged by 100,60 from $x,$y, the window is at $1,$2"
    x=$1 y=$2
}

# The title bar's close button, "$1" pixels above the window and "$2" in from its right edge,
# ends the program.
closes_from_title_bar() {
    user mousemove $((x + width - $2)) $((y - $1)) click 1
    tries=0
    while kill -0 "$pid" 2>/dev/null; do
        [ $tries -lt 300 ] || fail "the title bar's close button did not end the program"
        sleep 0.1
        tries=$((tries + 1))
    done
    echo "title bar OK"
}
