#!/bin/sh
# The latency leg, run by "bench/run latency" inside the tests' private network. The lookup
# host is a fixture in a network namespace of this run's own, at the far end of a link that
# delays every packet: a tap device on each side, joined by vde_switch (as a hub) and
# wirefilter, which holds each packet half the round trip in each direction. Nothing goes
# beyond the two taps. For each round trip: click to QR for the first lookup (clicked a
# moment after the window shows, as when the id is typed first) and for the second, and
# start to QR for the program and for Chromium --app.
set -eu
runs=$1
program=$2
bin=build-release
work=$(mktemp -d)
pids=""
cleanup() {
    for pid in $pids; do kill "$pid" 2>/dev/null || true; done
    umount /etc/hosts 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
id=quorblentix
url="https://open.weixin.qq.com/qr/code/?username=$id"

# The far side, and the link's two ends.
unshare --net sh -c "echo \$\$ >'$work/far.pid'; exec sleep infinity" &
pids="$pids $!"
while [ ! -s "$work/far.pid" ]; do sleep 0.05; done
far() { nsenter --net="/proc/$(cat "$work/far.pid")/ns/net" "$@"; }
ip tuntap add dev qnear mode tap
far ip tuntap add dev qfar mode tap
ip addr add 10.77.0.1/24 dev qnear
ip link set qnear up
far ip link set lo up
far ip addr add 10.77.0.2/24 dev qfar
far ip link set qfar up
# No ARP on the way: it would add a round trip now and then.
mac() { "$@" | sed -n 's|.*link/ether \([0-9a-f:]*\).*|\1|p'; }
ip neigh replace 10.77.0.2 lladdr "$(mac far ip link show qfar)" dev qnear
far ip neigh replace 10.77.0.1 lladdr "$(mac ip link show qnear)" dev qfar
vde_switch --daemon --hub --tap qnear --sock "$work/hub" --pidfile "$work/hub.pid" </dev/null >"$work/hub.log" 2>&1
while [ ! -s "$work/hub.pid" ]; do sleep 0.05; done # written once the daemon runs
pids="$pids $(cat "$work/hub.pid")"

# The lookup host is now the far side.
sed 's/^127\.0\.0\.1 open\.weixin\.qq\.com$/10.77.0.2 open.weixin.qq.com/' /etc/hosts >"$work/hosts"
mount --bind "$work/hosts" /etc/hosts
nsenter --net="/proc/$(cat "$work/far.pid")/ns/net" "$bin/bench/qr_fixture" --address 10.77.0.2 &
pids="$pids $!"

layout=$("$bin/bench/qr_watch" layout 2>/dev/null)
. bench/common.sh

printf '%-9s %8s %12s %13s %12s %14s\n' rtt_ms ping_ms first_click second_click start_to_qr chromium_start
mkfifo "$work/filter.in"
exec 9<>"$work/filter.in" # wirefilter takes commands on its input, which must stay open
for rtt in 0 50 150 300; do
    # nsenter becomes wirefilter: its pid is the filter's.
    nsenter --net="/proc/$(cat "$work/far.pid")/ns/net" wirefilter -v "$work/hub:tap://qfar" -d $((rtt / 2)) \
        <"$work/filter.in" >"$work/filter.log" 2>&1 &
    filter=$!
    until ping -c 1 -W 1 10.77.0.2 >/dev/null 2>&1; do sleep 0.1; done
    ping_ms=$(ping -c 5 -i 0.2 10.77.0.2 | sed -n 's|.*= [0-9.]*/\([0-9.]*\)/.*|\1|p')
    ours >/dev/null || true
    chrome >/dev/null || true
    : >"$work/results"
    i=0
    while [ "$i" -lt "$runs" ]; do
        i=$((i + 1))
        s=$(ours) && f=$(ours --pause 2000 --again) && c=$(chrome) || { echo "rtt $rtt run $i failed" >&2; continue; }
        echo "$(($(value "$f" qr_ms) - $(value "$f" click_ms))) $(value "$f" again_ms) $(value "$s" qr_ms) $(value "$c" qr_ms)" >>"$work/results"
    done
    col() { awk "{print \$$1}" "$work/results" | median; }
    printf '%-9s %8s %12s %13s %12s %14s\n' "$rtt" "$ping_ms" "$(col 1)" "$(col 2)" "$(col 3)" "$(col 4)"
    kill "$filter"
    wait "$filter" 2>/dev/null || true
done
echo "(medians of $runs runs; times in ms; first_click is clicked 2 s after the window shows)"
