#!/bin/sh
# Runs a command where the lookup host and the other names that the fixtures play are
# on loopback, and nothing else is reachable: a private network, mount and PID namespace
# (a user namespace too when not root, in which the command runs as the caller's own
# user again, so that a normal user's web engine keeps its sandbox). Inside, a throw-away
# CA signs one certificate for all those names, and only the fresh HOME that the command
# gets trusts it.
# Usage: private_net.sh COMMAND [ARGS...]
# The command finds the certificate and its key in $FIXTURE_CERT and $FIXTURE_KEY, and
# the names in $FIXTURE_HOSTS.
set -eu
if [ -z "${PRIVATE_NET_INSIDE:-}" ]; then
    user=""
    [ "$(id -u)" -eq 0 ] || user="--user --map-root-user"
    # shellcheck disable=SC2086
    PRIVATE_NET_INSIDE="$(id -u):$(id -g)" exec unshare $user --mount --net --pid --fork --mount-proc sh "$0" "$@"
fi

# The lookup host; WeChat's own names, where it may redirect and serves its pictures;
# and names elsewhere, some of which only look like WeChat's.
FIXTURE_HOSTS="open.weixin.qq.com mp.weixin.qq.com mmbiz.qpic.cn other.example qq.com.other.example notqq.com"
export FIXTURE_HOSTS

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ip link set lo up
# The fixtures listen on 80 and 443, also when the command runs as a normal user.
echo 0 >/proc/sys/net/ipv4/ip_unprivileged_port_start
cp /etc/hosts "$work/hosts"
# Each name has an address of its own (the lookup host 127.0.0.1), so that a fixture
# can tell which one a connection was made to.
n=1
for host in $FIXTURE_HOSTS; do
    echo "127.0.0.$n $host" >>"$work/hosts"
    n=$((n + 1))
done
mount --bind "$work/hosts" /etc/hosts

sans=$(for host in $FIXTURE_HOSTS; do printf 'DNS:%s,' "$host"; done)
openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "/CN=Quelmarin test CA" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign \
    -keyout "$work/ca.key" -out "$work/ca.pem" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj "/CN=open.weixin.qq.com" \
    -keyout "$work/server.key" -out "$work/server.csr" 2>/dev/null
printf 'subjectAltName=%s\nextendedKeyUsage=serverAuth\n' "${sans%,}" >"$work/server.ext"
openssl x509 -req -days 1 -in "$work/server.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" \
    -CAcreateserial -extfile "$work/server.ext" -out "$work/server.pem" 2>/dev/null
export FIXTURE_CERT="$work/server.pem" FIXTURE_KEY="$work/server.key"

# A home and a temporary folder of its own, so that the command can tell what is written there.
HOME="$work/home" TMPDIR="$work/tmp"
export HOME TMPDIR
mkdir "$TMPDIR"
mkdir -p "$HOME/.pki/nssdb"
certutil -N -d "sql:$HOME/.pki/nssdb" --empty-password
certutil -A -d "sql:$HOME/.pki/nssdb" -n "Quelmarin test CA" -t "C,," -i "$work/ca.pem"

# Root in the outer user namespace is only for the set-up above.
caller=""
[ "$PRIVATE_NET_INSIDE" = "0:0" ] ||
    caller="unshare --map-user=${PRIVATE_NET_INSIDE%:*} --map-group=${PRIVATE_NET_INSIDE#*:}"
status=0
# shellcheck disable=SC2086
$caller "$@" || status=$?
exit "$status"
