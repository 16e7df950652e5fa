#!/bin/sh
# Proves that two builds of the converter write the same bytes: runs both over the test images
# (tests/data/, or the folder TEXMILL_BENCH_IMAGES names) and over
# sources in every layout the road takes (bench/make_road_sources.py), to PNG and to DDS with BC1,
# BC3, BC7 (every profile) and BC6H, under every alpha mode, with mip chains and a resize, and
# compares every output file, exit status, standard output and standard error.
#   bench/same_outputs.sh <old texmill> <new texmill> [work folder]
# Prints one line per difference and a count; exits 1 when anything differs.
set -eu
old=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
new=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
here=$(cd "$(dirname "$0")" && pwd)
images=$(cd "${TEXMILL_BENCH_IMAGES:-$here/../tests/data}" && pwd)
work=${3:-$(mktemp -d)}
mkdir -p "$work/src" "$work/old" "$work/new"
export JU_KVSTORE=DISABLED

/usr/bin/python3 "$here/make_road_sources.py" "$images" "$work/src"
for f in photo_dune.png tex_desert5.png rgba_planet_earth.png rgba_plant.png hdr_forest.hdr; do
    ln -sf "$images/$f" "$work/src/$f"
done
# Block-compressed sources with mip chains, made once by the old build.
(cd "$work/src" &&
    "$old" rgba_plant.png bc1.dds --compression BC1 --mips 0 > /dev/null &&
    "$old" rgba_plant.png bc3.dds --compression BC3 --mips 0 > /dev/null &&
    "$old" odd_rgba.png bc7.dds --compression BC7 --profile ultrafast --mips 0 > /dev/null &&
    printf '\142' | dd of=bc7.dds bs=1 seek=128 conv=notrunc 2> /dev/null)  # DXGI 98, BC7 unorm

# Option sets: a name, the output extension, then the options (the converter takes at least one).
cases() {
    cat <<'EOF'
png png --alpha 1
png_a0 png --alpha 0
png_sdf png --alpha SDF
png_resize png --out_width 100
bc1 dds --compression BC1 --mips 0
bc1_a0 dds --compression BC1 --alpha 0 --mips 0
bc1_one dds --compression BC1
bc3 dds --compression BC3 --mips 0
bc3_noexpand dds --compression BC3 --alpha noexpand --mips 0
bc3_sdf dds --compression BC3 --alpha SDF --mips 0
bc3_resize dds --compression BC3 --out_width 60 --out_height 36 --mips 3
bc7_ultrafast dds --compression BC7 --profile ultrafast --mips 0
bc7_veryfast dds --compression BC7 --profile veryfast --mips 0
bc7_fast dds --compression BC7 --profile fast
bc7_basic dds --compression BC7 --profile basic
bc7_basic_a0 dds --compression BC7 --profile basic --alpha 0
bc7_slow_small dds --compression BC7 --profile slow --out_width 64 --mips 0
bc7_veryslow dds --compression BC7 --profile veryslow
bc6h_ultrafast dds --compression BC6H --profile ultrafast --mips 0
bc6h_veryfast dds --compression BC6H --profile veryfast
bc6h_basic_small dds --compression BC6H --profile basic --out_width 48 --mips 0
bc6h_a0 dds --compression BC6H --profile fast --alpha 0 --out_width 100
hdr hdr --alpha 1
tga tga --alpha 1
EOF
}

# The big photo, textures and Radiance file take only the quicker cases.
quick="png bc1 bc3 bc7_ultrafast bc6h_ultrafast bc6h_basic_small bc6h_a0 hdr"

for src in "$work"/src/*; do
    name=$(basename "$src")
    cases | while read -r id ext opts; do
        case "$name" in
        photo_dune.png | tex_desert5.png | rgba_planet_earth.png | hdr_forest.hdr)
            case " $quick " in *" $id "*) ;; *) continue ;; esac ;;
        esac
        for build in old new; do
            exe=$old
            [ "$build" = new ] && exe=$new
            (cd "$work/$build" && rm -f "out.$ext" &&
                set +e && "$exe" "$src" "out.$ext" $opts > stdout.txt 2> stderr.txt
                echo $? > status.txt
                [ -f "out.$ext" ] && mv "out.$ext" "$name.$id.$ext"
                mv stdout.txt "$name.$id.stdout"; mv stderr.txt "$name.$id.stderr"; mv status.txt "$name.$id.status")
        done
        for f in "$work"/old/"$name.$id".*; do
            g="$work/new/$(basename "$f")"
            if ! cmp -s "$f" "$g"; then
                echo "DIFFERS: $(basename "$f")"
            fi
        done
        for g in "$work"/new/"$name.$id".*; do
            [ -e "$work/old/$(basename "$g")" ] || echo "DIFFERS: only new wrote $(basename "$g")"
        done
    done
done > "$work/report.txt"
runs=$(ls "$work"/old/*.status | wc -l)
differences=$(grep -c DIFFERS "$work/report.txt" || true)
cat "$work/report.txt"
echo "$runs runs compared (outputs, exit status, stdout, stderr): $differences differences"
echo "outputs written: $(ls "$work"/old | grep -v -e '\.stdout$' -e '\.stderr$' -e '\.status$' | wc -l)"
[ "$differences" -eq 0 ]
