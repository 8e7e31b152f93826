#!/bin/sh
# Builds the link fuzzer with clang and runs it for a while.
# Usage: fuzz/run.sh BUILD_DIR SECONDS [PUBLISHER_HOST]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$1 seconds=$2 host=${3:-www.morlaven.com}
if ! command -v clang++ >/dev/null; then
    echo "clang++ not found; skipped"
    exit 77
fi
CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUELMARIN_PUBLISHER_HOST="$host" >/dev/null
cmake --build "$build" >/dev/null
mkdir -p "$build/corpus"
# One seed of a full mebibyte of arbitrary units, surrogates and NULs among them.
[ -f "$build/corpus/seed-1MiB" ] || head -c 1048576 /dev/urandom >"$build/corpus/seed-1MiB"
# Up to 1 MiB inputs: half a million UTF-16 units, as long as an id pasted by mistake.
status=0
"$build/link_fuzzer" -max_total_time="$seconds" -max_len=1048576 -len_control=50 \
    -print_final_stats=1 -artifact_prefix="$build/" "$build/corpus" >"$build/fuzz.log" 2>&1 || status=$?
grep -E "^(#[0-9]+.*DONE|stat::|==[0-9]+==|SUMMARY|Done)" "$build/fuzz.log" || true
largest=$(find "$build/corpus" -type f -printf '%s\n' | sort -n | tail -n 1)
echo "largest corpus input: ${largest:-0} bytes"
if [ "$status" -ne 0 ]; then
    tail -n 40 "$build/fuzz.log"
fi
exit "$status"
