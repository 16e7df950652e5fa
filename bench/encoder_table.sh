#!/bin/bash
# Quality and whole-run speed of texmill's DDS output, measured through the command line and decoded
# apart from the converter (bench/measure.py): BC1, BC3 and BC7 from the PNG images (Debian's Pillow
# decodes), and BC6H from the Radiance .hdr images at every profile (bench/bc6h_decode.py; mean
# rgbRMSLE against the source's RGBE values, lower is better).
# Mpix/s is over the whole runs of a row: reading, decoding, converting, encoding, writing.
# The images are the repository's own (tests/data/), or those of the folder TEXMILL_BENCH_IMAGES
# names (same file names).
# Usage: bench/encoder_table.sh PATH/TO/texmill [FORMAT...]   (FORMAT: BC1 BC3 BC6H BC7; all by default)
# Needs: apt-get install python3-pil python3-numpy
set -u
here=$(cd "$(dirname "$0")" && pwd)
images=$(cd "${TEXMILL_BENCH_IMAGES:-$here/../tests/data}" && pwd)
texmill=$(readlink -f "${1:?usage: encoder_table.sh PATH/TO/texmill [FORMAT...]}")
shift
export TEXMILL=$texmill IMAGES=$images MEASURE=$here FORMATS="$*"
exec /usr/bin/python3 - <<'PY'
import os, subprocess, sys, tempfile, time, shutil
sys.path.insert(0, os.environ["MEASURE"]); import measure
T, C = os.environ["TEXMILL"], os.environ["IMAGES"]
formats = os.environ["FORMATS"].upper().split()
env = dict(os.environ, JU_KVSTORE="DISABLED")
opaque = ["photo_dune.png", "photo_wood.png", "photo_ladybird.png", "tex_desert5.png", "tex_rocb2.png"]
alpha = ["rgba_planet_earth.png", "rgba_plant.png"]
hdr = ["hdr_forest.hdr", "hdr_city.hdr"]
jobs = [("BC1", None, opaque, "0", "rgb_psnr")] + [("BC7", p, opaque, "0", "rgb_psnr") for p in ("ultrafast", "veryfast", "fast", "basic", "slow")] \
     + [("BC3", None, alpha, "noexpand", "rgba_psnr")] + [("BC7", p, alpha, "noexpand", "rgba_psnr") for p in ("ultrafast", "basic", "slow")] \
     + [("BC6H", p, hdr, "0", "rgb_rmsle") for p in ("ultrafast", "veryfast", "fast", "basic", "slow", "veryslow")]
sets = {id(opaque): "opaque", id(alpha): "alpha", id(hdr): "hdr"}
print(f"{'format':22} {'set':7} {'metric':9} {'mean':>8} {'Mpix/s':>8}   per image")
with tempfile.TemporaryDirectory() as d:
    for comp, prof, imgs, am, metric in jobs:
        if formats and comp not in formats:
            continue
        name = comp + ("-" + prof if prof else "")
        vals, secs, mpix = [], 0.0, 0.0
        for img in imgs:
            shutil.copy(f"{C}/{img}", f"{d}/{img}")
            args = [T, img, "o.dds", "--compression", comp, "--alpha", am, "--mips", "1"] + (["--profile", prof] if prof else [])
            t0 = time.time(); p = subprocess.run(args, cwd=d, capture_output=True, env=env); secs += time.time() - t0
            if p.returncode != 0:
                print(f"{name:22} {sets[id(imgs)]:7} refused: exit {p.returncode}: {p.stderr.decode(errors='replace').strip()[:120]}")
                vals = None; break
            m = measure.measure(f"{d}/{img}", f"{d}/o.dds"); vals.append(m[metric]); mpix += m["w"] * m["h"] / 1e6
        if vals:
            digits = 5 if metric == "rgb_rmsle" else 2
            print(f"{name:22} {sets[id(imgs)]:7} {metric:9} {sum(vals)/len(vals):8.{digits}f} {mpix/secs:8.2f}   " + " ".join(f"{v:.{digits}f}" for v in vals))
PY
