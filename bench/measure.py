"""Level-0 quality of a DDS file against its source, for the benchmarks; prints JSON.
Usage: /usr/bin/python3 bench/measure.py SOURCE FILE.dds      (needs python3-pil, python3-numpy)
  BC1, BC3, BC7: Debian's Pillow decodes -> {format, w, h, rgb_psnr, rgba_psnr}. Pillow reads BC1
    and BC3 only under legacy DXT1/DXT5 headers, so those in DX10 headers (DXGI 70-72, 76-78) are
    re-wrapped first. RGB PSNR = 10 log10(255^2 / MSE), MSE over every texel's R, G, B against the
    source (as RGBA); RGBA PSNR the same over R, G, B, A; inf when exact.
  BC6H (DXGI 95): bc6h_decode.py beside this file decodes; SOURCE is a Radiance .hdr read as
    mantissa x 2^(exponent - 136), as the converter reads it -> {format, w, h, rgb_rmsle},
    rgbRMSLE = sqrt(mean over texels and R, G, B of (ln(src + 1) - ln(dec + 1))^2).
As a module: measure(source, dds) returns that dict; read_hdr(path) a float32 (h, w, 3) array."""
import io
import json
import os
import struct
import sys

import numpy as np
from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bc6h_decode  # noqa: E402

DX10_LEGACY = {70: b"DXT1", 71: b"DXT1", 72: b"DXT1", 76: b"DXT5", 77: b"DXT5", 78: b"DXT5"}


def dds_format(data):
    """("dxgiN", N) for a DX10 header, (FourCC, None) otherwise."""
    if data[:4] != b"DDS ":
        raise ValueError("not a DDS file")
    if data[84:88] == b"DX10":
        dxgi = struct.unpack_from("<I", data, 128)[0]
        return f"dxgi{dxgi}", dxgi
    return data[84:88].decode("latin1"), None


def decode_ldr(data):
    """Level 0 of a BC1/BC3/BC7 file as an RGBA float64 array, decoded by Pillow."""
    h, w = struct.unpack_from("<II", data, 12)
    _, dxgi = dds_format(data)
    if dxgi in DX10_LEGACY:
        fourcc = DX10_LEGACY[dxgi]
        size = ((w + 3) // 4) * ((h + 3) // 4) * (8 if fourcc == b"DXT1" else 16)
        header = bytearray(data[:128])
        header[84:88] = fourcc
        data = bytes(header) + data[148:148 + size]
    image = Image.open(io.BytesIO(data))
    image.load()
    return np.asarray(image.convert("RGBA"), np.float64)


def psnr(a, b):
    mse = float(((a - b) ** 2).mean())
    return float("inf") if mse == 0 else 10 * np.log10(255.0 ** 2 / mse)


def read_hdr(path):
    """Radiance RGBE, flat or run-length scanlines -> float32 (h, w, 3)."""
    data = open(path, "rb").read()
    start = data.index(b"\n\n") + 2
    end = data.index(b"\n", start)
    dims = data[start:end].split()
    if len(dims) != 4 or dims[0] != b"-Y" or dims[2] != b"+X":
        raise ValueError(f"{path}: unsupported Radiance orientation {data[start:end]!r}")
    h, w = int(dims[1]), int(dims[3])
    pos = end + 1
    rgbe = np.zeros((h, w, 4), np.uint8)
    for y in range(h):
        if 8 <= w < 32768 and data[pos] == 2 and data[pos + 1] == 2 and (data[pos + 2] << 8 | data[pos + 3]) == w:
            pos += 4
            for c in range(4):
                x = 0
                while x < w:
                    count = data[pos]
                    pos += 1
                    if count > 128:
                        rgbe[y, x:x + count - 128, c] = data[pos]
                        pos += 1
                        x += count - 128
                    else:
                        rgbe[y, x:x + count, c] = np.frombuffer(data, np.uint8, count, pos)
                        pos += count
                        x += count
        else:
            rgbe[y] = np.frombuffer(data, np.uint8, w * 4, pos).reshape(w, 4)
            pos += w * 4
    exponent = rgbe[..., 3].astype(np.int32)
    scale = np.where(exponent > 0, np.ldexp(1.0, exponent - 136), 0.0)
    return (rgbe[..., :3] * scale[..., None]).astype(np.float32)


def rgb_rmsle(source, decoded):
    d = np.log(source.astype(np.float64) + 1) - np.log(np.maximum(decoded.astype(np.float64), 0) + 1)
    return float(np.sqrt((d ** 2).mean()))


def measure(source, dds):
    data = open(dds, "rb").read()
    fmt, dxgi = dds_format(data)
    h, w = struct.unpack_from("<II", data, 12)
    if dxgi == 95:
        src = read_hdr(source)
        dec = bc6h_decode.decode(data[148:], w, h)
        if src.shape != dec.shape:
            raise ValueError(f"{source} is {src.shape[1]}x{src.shape[0]}, {dds} is {w}x{h}")
        return {"format": fmt, "w": w, "h": h, "rgb_rmsle": rgb_rmsle(src, dec)}
    dec = decode_ldr(data)
    src = np.asarray(Image.open(source).convert("RGBA"), np.float64)
    if src.shape != dec.shape:
        raise ValueError(f"{source} is {src.shape[1]}x{src.shape[0]}, {dds} is {w}x{h}")
    return {"format": fmt, "w": w, "h": h, "rgb_psnr": psnr(src[..., :3], dec[..., :3]), "rgba_psnr": psnr(src, dec)}


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    print(json.dumps(measure(sys.argv[1], sys.argv[2])))
