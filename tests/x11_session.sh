#!/bin/sh
# Runs a command on an X server of its own, never on the caller's display: an Xvfb in a
# /tmp, a network and a PID namespace of this run's own (a user namespace too when not root,
# in which the command runs as the caller's own user again). The command gets that server's
# DISPLAY and XAUTHORITY and a runtime folder of its own, without the caller's WAYLAND_DISPLAY
# or XDG_SESSION_TYPE: no Wayland compositor of the caller's (its socket lives in the caller's
# runtime folder) is reachable either. The server's lock file and socket live in the private /tmp,
# which ends with the run however the server ends (killed with its PID namespace, which
# leaves them behind in a shared /tmp).
# The command finds QUELMARIN_PRIVATE_DISPLAY set: the test programs, and the Wayland and GNOME
# sessions, which draw into this server, start nowhere else.
# Usage: x11_session.sh COMMAND [ARGS...]
set -eu
if [ -z "${X11_SESSION_INSIDE:-}" ]; then
    user=""
    [ "$(id -u)" -eq 0 ] || user="--user --map-root-user"
    # shellcheck disable=SC2086
    X11_SESSION_INSIDE="$(id -u):$(id -g)" exec unshare $user --mount --net --pid --fork --kill-child \
        --mount-proc sh "$0" "$@"
fi
if [ "$X11_SESSION_INSIDE" != started ]; then
    # What the command needs from under /tmp (a work tree or a build folder there, the folder it
    # runs in) stays in sight in the private /tmp, from the shared one, which fd 9 holds.
    tree=$(cd "$(dirname "$0")/.." && pwd)
    exec 9</tmp
    mount -t tmpfs -o mode=1777,nosuid,nodev x11-session-tmp /tmp
    for kept in "$tree" "$PWD"; do
        case $kept in
        "$tree"/*) ;;
        /tmp/*)
            mkdir -p "$kept"
            mount --no-canonicalize --rbind "/proc/self/fd/9/${kept#/tmp/}" "$kept"
            ;;
        esac
    done
    exec 9<&-
    # The server compiles its keymap into a file named after its display there, which every
    # session's server would share.
    [ ! -d /var/lib/xkb ] || mount -t tmpfs -o mode=755,nosuid,nodev x11-session-xkb /var/lib/xkb
    caller=""
    [ "$X11_SESSION_INSIDE" = "0:0" ] ||
        caller="unshare --map-user=${X11_SESSION_INSIDE%:*} --map-group=${X11_SESSION_INSIDE#*:}"
    # shellcheck disable=SC2086
    X11_SESSION_INSIDE=started exec $caller sh "$0" "$@"
fi
unset X11_SESSION_INSIDE

session=$(mktemp -d)
mkdir -m 700 "$session/runtime"
# In a /tmp and a network of its own, the first display is free.
display=:0
: >"$session/Xauthority"
xauth -q -f "$session/Xauthority" add "$display" . "$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')"
# It writes its display's number to the -displayfd file once it takes clients, not before.
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp -auth "$session/Xauthority" -displayfd 3 \
    3>"$session/ready" >"$session/Xvfb.log" 2>&1 &
server=$!
tries=0
while [ ! -s "$session/ready" ]; do
    if ! kill -0 "$server" 2>/dev/null || [ $tries -ge 300 ]; then
        echo "Xvfb did not start:"
        cat "$session/Xvfb.log"
        exit 1
    fi
    sleep 0.05
    tries=$((tries + 1))
done

status=0
env -u WAYLAND_DISPLAY -u WAYLAND_SOCKET -u XDG_SESSION_TYPE -u SCREEN_DISPLAY -u SCREEN_XAUTHORITY \
    DISPLAY="$display" XAUTHORITY="$session/Xauthority" QUELMARIN_PRIVATE_DISPLAY=1 \
    XDG_RUNTIME_DIR="$session/runtime" "$@" || status=$?
exit $status
