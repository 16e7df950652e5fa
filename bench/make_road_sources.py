"""Sources in every layout the converter's road takes, cut from the test images, for comparing the
outputs of two builds (bench/same_outputs.sh).
Usage: make_road_sources.py IMAGES_DIR OUT_DIR

Writes (the images themselves are used in place by the caller):
  grey.png        one 8-bit channel, 200 x 120
  odd_rgba.png    RGBA with transparent texels, 77 x 45 (levels that need padding)
  bgra.dds        32-bit BGRA with alpha, three levels (legacy header)
  bgr.dds         24-bit BGR, 130 x 70 (legacy header)
  bgrx.dds        32-bit BGR with an unused fourth byte, 64 x 48 (legacy header)
  float4.dds      32-bit float RGBA with values above 1, 256 x 128 (DX10 header)
  float3.dds      32-bit float RGB, 96 x 80 (DX10 header)
  float1.dds      32-bit float grey, 64 x 40 (DX10 header)
"""
import os
import struct
import sys

import numpy as np
from PIL import Image


sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from measure import read_hdr  # noqa: E402


def legacy_dds(path, levels, bits, masks, alpha):
    """Uncompressed legacy DDS: levels are (h, w, bytes) uint8 arrays in file byte order."""
    h, w = levels[0].shape[:2]
    flags = 0x1 | 0x2 | 0x4 | 0x1000 | (0x20000 if len(levels) > 1 else 0)
    pf_flags = 0x40 | (0x1 if alpha else 0)
    header = struct.pack("<7I44x", 124, flags, h, w, 0, 1, len(levels))
    header += struct.pack("<8I", 32, pf_flags, 0, bits, *masks)
    header += struct.pack("<5I", 0x1000 | (0x400008 if len(levels) > 1 else 0), 0, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"DDS " + header)
        for level in levels:
            f.write(np.ascontiguousarray(level).tobytes())


def float_dds(path, pixels, dxgi):
    h, w = pixels.shape[:2]
    header = struct.pack("<7I44x", 124, 0x1 | 0x2 | 0x4 | 0x1000, h, w, 0, 1, 1)
    header += struct.pack("<8I", 32, 0x4, struct.unpack("<I", b"DX10")[0], 0, 0, 0, 0, 0)
    header += struct.pack("<5I", 0x1000, 0, 0, 0, 0)
    ext = struct.pack("<5I", dxgi, 3, 0, 1, 0)
    with open(path, "wb") as f:
        f.write(b"DDS " + header + ext + np.ascontiguousarray(pixels, dtype="<f4").tobytes())


def main():
    images, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    src = lambda name: Image.open(os.path.join(images, name))

    src("tex_rocb2.png").convert("L").crop((40, 60, 240, 180)).save(os.path.join(out, "grey.png"))
    src("rgba_plant.png").convert("RGBA").crop((90, 30, 167, 75)).save(os.path.join(out, "odd_rgba.png"))

    plant = src("rgba_plant.png").convert("RGBA")
    levels = []
    for i in range(3):
        rgba = np.asarray(plant.resize((256 >> i, 256 >> i), Image.BOX))
        levels.append(rgba[..., [2, 1, 0, 3]])
    legacy_dds(os.path.join(out, "bgra.dds"), levels, 32, (0xFF0000, 0xFF00, 0xFF, 0xFF000000), True)

    rgb = np.asarray(src("tex_desert5.png").convert("RGB").crop((10, 20, 140, 90)))
    legacy_dds(os.path.join(out, "bgr.dds"), [rgb[..., [2, 1, 0]]], 24, (0xFF0000, 0xFF00, 0xFF, 0), False)
    rgb = np.asarray(src("photo_wood.png").convert("RGB").crop((300, 200, 364, 248)))
    bgrx = np.concatenate([rgb[..., [2, 1, 0]], np.full(rgb.shape[:2] + (1,), 77, np.uint8)], axis=2)
    legacy_dds(os.path.join(out, "bgrx.dds"), [bgrx], 32, (0xFF0000, 0xFF00, 0xFF, 0), False)

    city = read_hdr(os.path.join(images, "hdr_city.hdr"))[100:228, 300:556]
    lum = city.mean(axis=2, keepdims=True)
    float_dds(os.path.join(out, "float4.dds"), np.concatenate([city, np.minimum(lum, 1.5)], axis=2), 2)
    forest = read_hdr(os.path.join(images, "hdr_forest.hdr"))[200:280, 500:596]
    float_dds(os.path.join(out, "float3.dds"), forest, 6)
    float_dds(os.path.join(out, "float1.dds"), forest[:40, :64, 1:2], 41)


if __name__ == "__main__":
    main()
