#!/bin/sh
# Builds the link fuzzer with clang and runs it for a while.
# Usage: fuzz/run.sh BUILD_DIR SECONDS [PUBLISHER_HOST]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$1 seconds=$2
if ! command -v clang++ >/dev/null; then
    echo "clang++ not found; skipped"
    exit 77
fi
CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    ${3:+-DQUELMARIN_PUBLISHER_HOST="$3"} >/dev/null
cmake --build "$build" >/dev/null
mkdir -p "$build/corpus" "$build/large"
# One seed of a full mebibyte of arbitrary units, surrogates and NULs among them.
[ -f "$build/large/seed-1MiB" ] || head -c 1048576 /dev/urandom >"$build/large/seed-1MiB"

# Most of the time on inputs up to 64 KiB, where libFuzzer runs fast; the rest on
# inputs up to 1 MiB (half a million units, an id pasted by mistake), from that seed.
fuzz() { # corpus max_len seconds
    status=0
    "$build/link_fuzzer" -max_total_time="$3" -max_len="$2" -print_final_stats=1 \
        -artifact_prefix="$build/" "$build/$1" >"$build/fuzz-$1.log" 2>&1 || status=$?
    grep -E "^(#[0-9]+.*DONE|stat::number_of_executed_units|==[0-9]+==|SUMMARY)" "$build/fuzz-$1.log" || true
    largest=$(find "$build/$1" -type f -printf '%s\n' | sort -n | tail -n 1)
    echo "$1: largest input ${largest:-0} bytes"
    if [ "$status" -ne 0 ]; then
        tail -n 40 "$build/fuzz-$1.log"
        exit "$status"
    fi
}
large=$((seconds / 6 > 0 ? seconds / 6 : 1))
fuzz corpus 65536 $((seconds - large))
fuzz large 1048576 "$large"
