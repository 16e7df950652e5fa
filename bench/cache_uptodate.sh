#!/bin/sh
# The cost of an up-to-date run beside the conversion it saves, on a 4096x4096 source.
#   bench/cache_uptodate.sh <texmill executable> [work folder]
# Prints, in milliseconds: reading and hashing the source once (xxhsum -H2, the same XXH3-128),
# the first conversion (which also stores the record and the output), the median of five
# up-to-date runs, and the median of five runs that restore a deleted output from the store;
# for PNG output and, when the DDS writer is there, BC7 at the basic profile.
# Needs: apt-get install xxhash python3-pil
# The source is photo_dune.png, scaled to 4096x4096 with Pillow, from the repository's test images
# (tests/data/) or from the folder TEXMILL_BENCH_IMAGES names.
set -eu
texmill=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
work=${2:-$(mktemp -d)}
images=$(cd "${TEXMILL_BENCH_IMAGES:-$(dirname "$0")/../tests/data}" && pwd)
mkdir -p "$work"
cd "$work"

if [ ! -f src.png ]; then
    /usr/bin/python3 -c "
from PIL import Image
Image.open('$images/photo_dune.png').convert('RGBA').resize((4096, 4096), Image.BICUBIC).save('src.png')"
fi

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

# Runs the command five times and prints the median time in milliseconds.
median5() {
    times=""
    for i in 1 2 3 4 5; do
        [ -n "${before:-}" ] && eval "$before"
        t0=$(now_ms)
        "$@" > /dev/null
        t1=$(now_ms)
        times="$times $((t1 - t0))"
    done
    echo $times | tr ' ' '\n' | sort -n | sed -n 3p
}

cat src.png > /dev/null
echo "source: $(stat -c %s src.png) bytes, 4096x4096"
before="" ; echo "read+hash source once (xxhsum -H2): $(median5 xxhsum -H2 src.png) ms"

for kind in png dds; do
    rm -rf cache "out.$kind"
    extra=""
    [ "$kind" = dds ] && extra="--compression BC7 --profile basic"
    t0=$(now_ms)
    if ! "$texmill" src.png "out.$kind" --local_cache cache $extra > first.log 2>&1; then
        echo "$kind: conversion failed ($(head -c 200 first.log))"
        continue
    fi
    t1=$(now_ms)
    echo "$kind: first run (convert + store): $((t1 - t0)) ms"
    before=""
    echo "$kind: up-to-date run (median of 5): $(median5 "$texmill" src.png "out.$kind" --local_cache cache $extra) ms"
    before="rm -f out.$kind"
    echo "$kind: restore from store (median of 5): $(median5 "$texmill" src.png "out.$kind" --local_cache cache $extra) ms"
    before=""
done
