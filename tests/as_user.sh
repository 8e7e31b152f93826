#!/bin/sh
# Runs a command as a normal user, so that the web engine keeps its sandbox on: as root,
# as the system user quelmarin-test (added on first use); otherwise as the caller.
# Usage: as_user.sh COMMAND [ARGS...]; exits with 77 when a normal user cannot run it here.
set -eu
if [ "$(id -u)" -ne 0 ]; then
    exec "$@"
fi
user=quelmarin-test
# Tests run side by side: one of them adds the user, the others wait for it.
id -u "$user" >/dev/null 2>&1 ||
    flock /run/quelmarin-test-user.lock sh -c 'id -u "$1" >/dev/null 2>&1 ||
        useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$1"' sh "$user"
uid=$(id -u "$user") gid=$(id -g "$user")
# The tests' private network needs a user namespace, and so does the engine's sandbox; the
# kernel gives none to a normal user in a chroot, and some systems give none at all.
if ! setpriv --reuid="$uid" --regid="$gid" --init-groups unshare --user true 2>/dev/null; then
    echo "as_user.sh: a normal user cannot make a user namespace here: skipped" >&2
    exit 77
fi
# The work tree must be open to that user: a clone under root's own home is not.
for path in "$PWD" "$@"; do
    case $path in
    /*)
        if [ -e "$path" ] && ! setpriv --reuid="$uid" --regid="$gid" --init-groups test -r "$path"; then
            echo "as_user.sh: $path is closed to a normal user: skipped" >&2
            exit 77
        fi
        ;;
    esac
done
# The X server's cookie is root's own; the user gets a copy.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chown "$uid:$gid" "$work"
if [ -n "${XAUTHORITY:-}" ] && [ -r "$XAUTHORITY" ]; then
    cp "$XAUTHORITY" "$work/Xauthority"
    chown "$uid:$gid" "$work/Xauthority"
    XAUTHORITY="$work/Xauthority"
    export XAUTHORITY
fi
mkdir -m 700 "$work/runtime"
chown "$uid:$gid" "$work/runtime"
HOME="$work" TMPDIR="$work" XDG_RUNTIME_DIR="$work/runtime"
export HOME TMPDIR XDG_RUNTIME_DIR
status=0
setpriv --reuid="$uid" --regid="$gid" --init-groups "$@" || status=$?
exit "$status"
