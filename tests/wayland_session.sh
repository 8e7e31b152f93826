#!/bin/sh
# Runs a command as a client of a Wayland compositor of its own: weston, with its own
# runtime folder and socket, drawing in software into the private Xvfb of tests/x11_session.sh
# (started for it when not given one). That backend gives weston a seat, and with it keyboard
# focus and a clipboard; its headless backend has none. The command sees Wayland only: no DISPLAY. To read the screen as
# weston shows it, it gets the X display that weston draws into in SCREEN_DISPLAY.
# With WESTON_XWAYLAND=1, weston runs its own Xwayland too, whose DISPLAY the command gets.
# Usage: wayland_session.sh COMMAND [ARGS...]
set -eu
# Weston draws into an X server of the tests' own, never into the caller's.
if [ -z "${QUELMARIN_PRIVATE_DISPLAY:-}" ]; then
    exec sh "$(dirname "$0")/x11_session.sh" sh "$0" "$@"
fi
runtime=$(mktemp -d)
chmod 700 "$runtime"
weston=""
finish() {
    if [ -n "$weston" ]; then
        kill "$weston" 2>/dev/null || true
        wait "$weston" 2>/dev/null || true
    fi
    rm -rf "$runtime"
}
trap finish EXIT

socket=quelmarin-test
xwayland=""
[ "${WESTON_XWAYLAND:-}" != 1 ] || xwayland=--xwayland
XDG_RUNTIME_DIR=$runtime weston --backend=x11-backend.so --use-pixman --no-config --idle-time=0 \
    --width=1280 --height=1024 --socket=$socket --log="$runtime/weston.log" $xwayland &
weston=$!

# Up when its socket is there; a weston that ended, or takes over 30 s, has failed.
tries=0
while [ ! -S "$runtime/$socket" ]; do
    if ! kill -0 "$weston" 2>/dev/null || [ $tries -ge 300 ]; then
        echo "weston did not start:"
        cat "$runtime/weston.log"
        exit 1
    fi
    sleep 0.1
    tries=$((tries + 1))
done

xdisplay=""
if [ -n "$xwayland" ]; then
    xdisplay=$(sed -n 's/.*xserver listening on display \(:[0-9]*\).*/DISPLAY=\1/p' "$runtime/weston.log")
    [ -n "$xdisplay" ] || { echo "weston started no Xwayland:"; cat "$runtime/weston.log"; exit 1; }
fi

status=0
env -u DISPLAY $xdisplay SCREEN_DISPLAY="$DISPLAY" XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY=$socket \
    QT_QPA_PLATFORM=wayland "$@" || status=$?
exit $status
