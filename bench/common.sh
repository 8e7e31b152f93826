# What both legs of the benchmark share, sourced by bench/inside.sh and bench/latency.sh once
# $bin, $id, $url and $layout are set: the two sides measured by one watcher, and the figures.

# Quelmarin, PROGRAM (default: this build's), with the watcher's further options. Both sides
# run unsandboxed, which root needs (the watcher's measuring window does it itself).
ours() {
    # shellcheck disable=SC2086
    "$bin/bench/qr_watch" "username=$id" $layout "$@" -- "${program:-$bin/Morlaven}" --webEngineArgs --no-sandbox 2>/dev/null
}
chrome() {
    profile=$(mktemp -d)
    "$bin/bench/qr_watch" "username=$id" -- chromium --app="$url" --user-data-dir="$profile" --no-first-run \
        --disable-background-networking --disable-component-update --disable-sync --disable-gpu --no-sandbox \
        2>/dev/null
    rm -rf "$profile"
}
value() { echo "$1" | tr ' ' '\n' | sed -n "s/^$2=//p"; }
median() { sort -n | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
