#!/bin/sh
# Whole runs against a peer converter, side by side on the same input: texmill and NVIDIA Texture
# Tools' nvcompress (Debian's libnvtt-bin, its CPU path, -fast), each to a DDS file with the whole
# mip chain, one thread each, on 4096 x 4096 mosaics (bench/make_mosaic.py) of the test images
# (tests/data/, or the folder TEXMILL_BENCH_IMAGES names):
# BC1 on the opaque mosaic, BC3 on the RGBA one (with and without texmill's colour expansion);
# then texmill alone writing each mosaic as PNG, which nvcompress does not write, the opaque one
# also from its GIF and its run-length PSD (whose decoders leave other memory behind than PNG's),
# and two 256-colour noise GIFs (bench/noise_gif.py: 1024 x 1024 opaque, 2048 x 2048 with a
# transparent colour), whose PNG data hardly compresses and moves from its first room to the whole
# one; at 4096 x 4096 such blocks are mapped by themselves and grow by remapping, so smaller sides.
#   bench/vs_nvcompress.sh <texmill executable> [runs (default 5)] [work folder]
# Installs libnvtt-bin when nvcompress is missing; TEXMILL_BENCH_PEER=none runs texmill alone
# (its columns only); TEXMILL_BENCH_CASES, a shell pattern, runs only the cases it matches (png_*
# for the PNG rows). The runs of the two tools alternate, so that both meet the same load on a
# shared machine. Prints per case the best and the median wall time of each tool, their ratio
# (texmill / nvcompress), the median peak resident set of each (the child's own, from wait4) and
# their ratio, and the level-0 quality of both outputs against the mosaic (bench/measure.py: RGB
# and RGBA PSNR, dB; PNG is lossless).
set -eu
texmill=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
runs=${2:-5}
here=$(cd "$(dirname "$0")" && pwd)
images=$(cd "${TEXMILL_BENCH_IMAGES:-$here/../tests/data}" && pwd)
measure=$here/measure.py
work=${3:-$(mktemp -d)}
peer=${TEXMILL_BENCH_PEER:-nvcompress}
mkdir -p "$work"
cd "$work"

if [ "$peer" != none ] && ! command -v nvcompress > /dev/null; then
    echo "installing libnvtt-bin for nvcompress"
    apt-get install -y libnvtt-bin > apt.log 2>&1 || { echo "cannot install libnvtt-bin (see $work/apt.log)"; exit 1; }
fi
[ -f opaque.png ] && [ -f opaque.gif ] && [ -f opaque.psd ] && [ -f rgba.png ] ||
    /usr/bin/python3 "$here/make_mosaic.py" "$images" .
[ -f noise.gif ] && [ -f noise_alpha.gif ] || /usr/bin/python3 "$here/noise_gif.py" .

export JU_KVSTORE=DISABLED  # no cache: every texmill run converts
export OMP_NUM_THREADS=1

# Runs a command with its output dropped; appends its wall time in milliseconds to the file $1
# and its peak resident set in KiB to $2. Fails as the command does.
measured() {
    /usr/bin/python3 -c '
import os, sys, time
null = [(os.POSIX_SPAWN_OPEN, fd, "/dev/null", os.O_WRONLY, 0) for fd in (1, 2)]
start = time.monotonic_ns()
pid = os.posix_spawnp(sys.argv[3], sys.argv[3:], os.environ, file_actions=null)
_, status, usage = os.wait4(pid, 0)
took = (time.monotonic_ns() - start) // 1000000
with open(sys.argv[1], "a") as times, open(sys.argv[2], "a") as peaks:
    print(took, file=times)
    print(usage.ru_maxrss, file=peaks)
sys.exit(os.waitstatus_to_exitcode(status))' "$@"
}

# Prints "best median" of the numbers given one per line.
best_median() {
    sort -n | awk '{ v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%d %d\n", v[1], m }'
}

psnr() {
    /usr/bin/python3 "$measure" "$1" "$2" | /usr/bin/python3 -c "
import json, sys; m = json.load(sys.stdin); print('%.2f %.2f' % (m['rgb_psnr'], m['rgba_psnr']))"
}

ratio() { echo "$1 $2" | awk '{ printf "%.2f", $1 / $2 }'; }

# case name, source, texmill output extension, texmill compression (- for none), nvcompress
# format flag (- when it has no such output), more texmill options
run_case() {
    name=$1 src=$2 ext=$3 compression=$4 flag=$5
    shift 5
    # shellcheck disable=SC2254  # the cases' pattern, as given
    case "$name" in
    ${TEXMILL_BENCH_CASES:-*}) ;;
    *) return 0 ;;
    esac
    if [ "$compression" = - ]; then
        extra="--mips 1 $*"
    else
        extra="--compression $compression --mips 0 $*"
    fi
    with_peer=1
    if [ "$peer" = none ] || [ "$flag" = - ]; then
        with_peer=0
    fi
    for f in texmill.ms texmill.kib nvcompress.ms nvcompress.kib; do : > "$name.$f"; done
    i=0
    while [ "$i" -lt "$runs" ]; do
        measured "$name.texmill.ms" "$name.texmill.kib" "$texmill" "$src" "$name.texmill.$ext" $extra
        if [ "$with_peer" = 1 ]; then
            measured "$name.nvcompress.ms" "$name.nvcompress.kib" nvcompress -fast -nocuda "$flag" "$src" \
                "$name.nvcompress.dds"
        fi
        i=$((i + 1))
    done
    set -- $(best_median < "$name.texmill.ms") $(best_median < "$name.texmill.kib")
    tb=$1 tm=$2 tp=$(($4 / 1024))
    quality=lossless
    if [ "$ext" = dds ]; then
        quality=$(psnr "$src" "$name.texmill.dds" | sed 's| | / |')
    fi
    if [ "$with_peer" = 1 ]; then
        set -- $(best_median < "$name.nvcompress.ms") $(best_median < "$name.nvcompress.kib")
        nb=$1 nm=$2 np=$(($4 / 1024))
        printf "| %s | %d / %d | %d / %d | %s / %s | %d / %d | %s | %s | %s |\n" "$name" "$tb" "$tm" "$nb" "$nm" \
            "$(ratio "$tb" "$nb")" "$(ratio "$tm" "$nm")" "$tp" "$np" "$(ratio "$tp" "$np")" "$quality" \
            "$(psnr "$src" "$name.nvcompress.dds" | sed 's| | / |')"
    else
        printf "| %s | %d / %d | - | - | %d / - | - | %s | - |\n" "$name" "$tb" "$tm" "$tp" "$quality"
    fi
}

echo "$runs runs each, alternating; wall times in ms; peak resident set (median) in MiB; quality of level 0"
echo "against the mosaic"
echo "| case | texmill best / median | nvcompress best / median | ratio best / median | peak MiB texmill / nvcompress | peak ratio | texmill dB RGB / RGBA | nvcompress dB RGB / RGBA |"
echo "|---|---|---|---|---|---|---|---|"
run_case bc1_opaque opaque.png dds BC1 -bc1
# nvcompress keeps the colours of transparent texels, which the measure counts: the first BC3 row
# keeps them too (noexpand); the second is texmill's default, whose expanded colours the measure
# takes for errors (its time counts, its dB do not compare).
run_case bc3_rgba_noexpand rgba.png dds BC3 -bc3 --alpha noexpand
run_case bc3_rgba_default rgba.png dds BC3 -bc3
run_case png_opaque opaque.png png - -
run_case png_opaque_gif opaque.gif png - -
run_case png_opaque_psd opaque.psd png - -
run_case png_noise_gif noise.gif png - -
run_case png_noise_gif_alpha noise_alpha.gif png - -
run_case png_rgba rgba.png png - -
