#!/bin/sh
# The benchmark's body, run by bench/run inside the tests' private network.
set -eu
runs=$1
bin=build-release
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
id=quorblentix
url="https://open.weixin.qq.com/qr/code/?username=$id"

"$bin/bench/qr_fixture" &
sleep 0.5

layout=$("$bin/bench/qr_watch" layout 2>/dev/null)

. bench/common.sh

results="$work/results"
: >"$results"
failures=0
for start in cold warm; do
    [ "$start" = warm ] && { ours >/dev/null; chrome >/dev/null; }
    i=0
    while [ "$i" -lt "$runs" ]; do
        i=$((i + 1))
        [ "$start" = cold ] && { sync; echo 3 >/proc/sys/vm/drop_caches; }
        o=$(ours) || o=failed
        [ "$start" = cold ] && { sync; echo 3 >/proc/sys/vm/drop_caches; }
        c=$(chrome) || c=failed
        if [ "$o" = failed ] || [ "$c" = failed ]; then
            # A run that saw no QR code is repeated, a few times at most.
            failures=$((failures + 1))
            echo "$start run $i failed ($failures so far)" >&2
            [ "$failures" -lt 3 ] || exit 1
            i=$((i - 1))
            continue
        fi
        echo "$start $(value "$o" window_ms) $(($(value "$o" qr_ms) - $(value "$o" click_ms))) $(value "$o" qr_ms) $(value "$o" pss_kib) $(value "$c" qr_ms) $(value "$c" pss_kib)" >>"$results"
    done
done

printf '%-5s %10s %12s %12s %12s %14s %14s\n' start start_ms click_to_qr start_to_qr pss_kib chromium_qr chromium_pss
for start in cold warm; do
    col() { grep "^$start " "$results" | awk "{print \$$1}" | median; }
    printf '%-5s %10s %12s %12s %12s %14s %14s\n' "$start" "$(col 2)" "$(col 3)" "$(col 4)" "$(col 5)" "$(col 6)" "$(col 7)"
done
echo "(medians of $runs runs; times in ms; PSS of the whole process tree)"
w() { grep "^warm " "$results" | awk "{print \$$1}" | median; }
ratio() { awk "BEGIN {printf \"%.2f\", $1 / $2}"; }
echo "summary: start_ms=$(w 2) click_to_qr_ms=$(w 3) start_to_qr_vs_chromium=$(ratio "$(w 4)" "$(w 6)") pss_vs_chromium=$(ratio "$(w 5)" "$(w 7)")"
