#!/bin/sh
# Whole runs against a peer converter, side by side on the same input: texmill and NVIDIA Texture
# Tools' nvcompress (Debian's libnvtt-bin, its CPU path, -fast), each to a DDS file with the whole
# mip chain, one thread each, on 4096 x 4096 mosaics (bench/make_mosaic.py) of the test images
# (tests/data/, or the folder TEXMILL_BENCH_IMAGES names):
# BC1 on the opaque mosaic, BC3 on the RGBA one (with and without texmill's colour expansion).
#   bench/vs_nvcompress.sh <texmill executable> [runs (default 5)] [work folder]
# Installs libnvtt-bin when nvcompress is missing. The runs of the two tools alternate, so that
# both meet the same load on a shared machine. Prints per case the best and the median wall time
# of each tool, their ratio (texmill / nvcompress), and the level-0 quality of both outputs
# against the mosaic (bench/measure.py: RGB and RGBA PSNR, dB).
set -eu
texmill=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
runs=${2:-5}
here=$(cd "$(dirname "$0")" && pwd)
images=$(cd "${TEXMILL_BENCH_IMAGES:-$here/../tests/data}" && pwd)
measure=$here/measure.py
work=${3:-$(mktemp -d)}
mkdir -p "$work"
cd "$work"

if ! command -v nvcompress > /dev/null; then
    echo "installing libnvtt-bin for nvcompress"
    apt-get install -y libnvtt-bin > apt.log 2>&1 || { echo "cannot install libnvtt-bin (see $work/apt.log)"; exit 1; }
fi
[ -f opaque.png ] && [ -f rgba.png ] || /usr/bin/python3 "$here/make_mosaic.py" "$images" .

export JU_KVSTORE=DISABLED  # no cache: every texmill run converts
export OMP_NUM_THREADS=1

now_ns() { date +%s%N; }

# Prints "best median" of the milliseconds given one per line.
best_median() {
    sort -n | awk '{ v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%d %d\n", v[1], m }'
}

psnr() {
    /usr/bin/python3 "$measure" "$1" "$2" | /usr/bin/python3 -c "
import json, sys; m = json.load(sys.stdin); print('%.2f %.2f' % (m['rgb_psnr'], m['rgba_psnr']))"
}

# case name, source, texmill compression, nvcompress format flag, more texmill options
run_case() {
    name=$1 src=$2 compression=$3 flag=$4
    shift 4
    extra="$*"
    : > "$name.texmill.ms"
    : > "$name.nvcompress.ms"
    i=0
    while [ "$i" -lt "$runs" ]; do
        t0=$(now_ns)
        "$texmill" "$src" "$name.texmill.dds" --compression "$compression" --mips 0 $extra > /dev/null
        t1=$(now_ns)
        nvcompress -fast -nocuda "$flag" "$src" "$name.nvcompress.dds" > /dev/null 2>&1
        t2=$(now_ns)
        echo $(((t1 - t0) / 1000000)) >> "$name.texmill.ms"
        echo $(((t2 - t1) / 1000000)) >> "$name.nvcompress.ms"
        i=$((i + 1))
    done
    set -- $(best_median < "$name.texmill.ms") $(best_median < "$name.nvcompress.ms")
    tb=$1 tm=$2 nb=$3 nm=$4
    set -- $(psnr "$src" "$name.texmill.dds") $(psnr "$src" "$name.nvcompress.dds")
    printf "| %s | %d / %d | %d / %d | %.2f / %.2f | %s / %s | %s / %s |\n" "$name" "$tb" "$tm" "$nb" "$nm" \
        "$(echo "$tb $nb" | awk '{ print $1 / $2 }')" "$(echo "$tm $nm" | awk '{ print $1 / $2 }')" "$1" "$2" "$3" "$4"
}

echo "$runs runs each, alternating; wall times in ms; quality of level 0 against the mosaic"
echo "| case | texmill best / median | nvcompress best / median | ratio best / median | texmill dB RGB / RGBA | nvcompress dB RGB / RGBA |"
echo "|---|---|---|---|---|---|"
run_case bc1_opaque opaque.png BC1 -bc1
# nvcompress keeps the colours of transparent texels, which the measure counts: the first BC3 row
# keeps them too (noexpand); the second is texmill's default, whose expanded colours the measure
# takes for errors (its time counts, its dB do not compare).
run_case bc3_rgba_noexpand rgba.png BC3 -bc3 --alpha noexpand
run_case bc3_rgba_default rgba.png BC3 -bc3
