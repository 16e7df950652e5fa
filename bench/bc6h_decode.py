"""BC6H (unsigned half, DXGI 95) block decoding for the benchmark's measurements, in numpy, written
from the published block format (Direct3D's "BC6H Format" page), apart from the encoder it judges.
  decode(data, width, height) -> float32 array (height, width, 3)
  decode_blocks(blocks)       -> float32 array (n, 16, 3) for an (n, 16) uint8 array of blocks
Reserved mode values decode to zero.
Run as a script, it decodes the decoder test's vectors (tests/fixtures/texcomp/bc6h_vectors.txt,
from an independent decoder) and says whether every texel agrees."""
import re

import numpy as np

# Per mode value (the block's low 2 bits, or low 5 when those are 1x): the fields in block order, as
# the format's table writes them. Endpoints: w = r0/g0/b0, x = r1.., y = r2.., z = r3..; d is the
# shape. x[hi:lo] takes the next bits for lo, lo + 1, .. hi; x[lo:hi] (modes 0x0B, 0x0F) the next
# bits for hi, hi - 1, .. lo.
LAYOUTS = {
    0x00: "m[1:0] g2[4] b2[4] b3[4] r0[9:0] g0[9:0] b0[9:0] r1[4:0] g3[4] g2[3:0] g1[4:0] b3[0] g3[3:0] "
          "b1[4:0] b3[1] b2[3:0] r2[4:0] b3[2] r3[4:0] b3[3] d[4:0]",
    0x01: "m[1:0] g2[5] g3[4] g3[5] r0[6:0] b3[0] b3[1] b2[4] g0[6:0] b2[5] b3[2] g2[4] b0[6:0] b3[3] b3[5] "
          "b3[4] r1[5:0] g2[3:0] g1[5:0] g3[3:0] b1[5:0] b2[3:0] r2[5:0] r3[5:0] d[4:0]",
    0x02: "m[4:0] r0[9:0] g0[9:0] b0[9:0] r1[4:0] r0[10] g2[3:0] g1[3:0] g0[10] b3[0] g3[3:0] b1[3:0] b0[10] "
          "b3[1] b2[3:0] r2[4:0] b3[2] r3[4:0] b3[3] d[4:0]",
    0x06: "m[4:0] r0[9:0] g0[9:0] b0[9:0] r1[3:0] r0[10] g3[4] g2[3:0] g1[4:0] g0[10] g3[3:0] b1[3:0] b0[10] "
          "b3[1] b2[3:0] r2[3:0] b3[0] b3[2] r3[3:0] g2[4] b3[3] d[4:0]",
    0x0A: "m[4:0] r0[9:0] g0[9:0] b0[9:0] r1[3:0] r0[10] b2[4] g2[3:0] g1[3:0] g0[10] b3[0] g3[3:0] b1[4:0] "
          "b0[10] b2[3:0] r2[3:0] b3[1] b3[2] r3[3:0] b3[4] b3[3] d[4:0]",
    0x0E: "m[4:0] r0[8:0] b2[4] g0[8:0] g2[4] b0[8:0] b3[4] r1[4:0] g3[4] g2[3:0] g1[4:0] b3[0] g3[3:0] "
          "b1[4:0] b3[1] b2[3:0] r2[4:0] b3[2] r3[4:0] b3[3] d[4:0]",
    0x12: "m[4:0] r0[7:0] g3[4] b2[4] g0[7:0] b3[2] g2[4] b0[7:0] b3[3] b3[4] r1[5:0] g2[3:0] g1[4:0] b3[0] "
          "g3[3:0] b1[4:0] b3[1] b2[3:0] r2[5:0] r3[5:0] d[4:0]",
    0x16: "m[4:0] r0[7:0] b3[0] b2[4] g0[7:0] g2[5] g2[4] b0[7:0] g3[5] b3[4] r1[4:0] g3[4] g2[3:0] g1[5:0] "
          "g3[3:0] b1[4:0] b3[1] b2[3:0] r2[4:0] b3[2] r3[4:0] b3[3] d[4:0]",
    0x1A: "m[4:0] r0[7:0] b3[1] b2[4] g0[7:0] b2[5] g2[4] b0[7:0] b3[5] b3[4] r1[4:0] g3[4] g2[3:0] g1[4:0] "
          "b3[0] g3[3:0] b1[5:0] b2[3:0] r2[4:0] b3[2] r3[4:0] b3[3] d[4:0]",
    0x1E: "m[4:0] r0[5:0] g3[4] b3[0] b3[1] b2[4] g0[5:0] g2[5] b2[5] b3[2] g2[4] b0[5:0] g3[5] b3[3] b3[5] "
          "b3[4] r1[5:0] g2[3:0] g1[5:0] g3[3:0] b1[5:0] b2[3:0] r2[5:0] r3[5:0] d[4:0]",
    0x03: "m[4:0] r0[9:0] g0[9:0] b0[9:0] r1[9:0] g1[9:0] b1[9:0]",
    0x07: "m[4:0] r0[9:0] g0[9:0] b0[9:0] r1[8:0] r0[10] g1[8:0] g0[10] b1[8:0] b0[10]",
    0x0B: "m[4:0] r0[9:0] g0[9:0] b0[9:0] r1[7:0] r0[10:11] g1[7:0] g0[10:11] b1[7:0] b0[10:11]",
    0x0F: "m[4:0] r0[9:0] g0[9:0] b0[9:0] r1[3:0] r0[10:15] g1[3:0] g0[10:15] b1[3:0] b0[10:15]",
}
# Per mode value: endpoint bits, delta bits of R, G, B (x, y, z relative to w when transformed), transformed.
PRECISION = {
    0x00: (10, (5, 5, 5), True), 0x01: (7, (6, 6, 6), True), 0x02: (11, (5, 4, 4), True),
    0x06: (11, (4, 5, 4), True), 0x0A: (11, (4, 4, 5), True), 0x0E: (9, (5, 5, 5), True),
    0x12: (8, (6, 5, 5), True), 0x16: (8, (5, 6, 5), True), 0x1A: (8, (5, 5, 6), True),
    0x1E: (6, (6, 6, 6), False), 0x03: (10, (10, 10, 10), False), 0x07: (11, (9, 9, 9), True),
    0x0B: (12, (8, 8, 8), True), 0x0F: (16, (4, 4, 4), True),
}
# The 32 two-region shapes (bit i set: texel i in region 1) and the second region's anchor texel:
# BC7's first 32 two-subset partitions (the project's convert/BC7Decode.cpp holds the same).
SHAPES = [0xCCCC, 0x8888, 0xEEEE, 0xECC8, 0xC880, 0xFEEC, 0xFEC8, 0xEC80, 0xC800, 0xFFEC, 0xFE80, 0xE800,
          0xFFE8, 0xFF00, 0xFFF0, 0xF000, 0xF710, 0x008E, 0x7100, 0x08CE, 0x008C, 0x7310, 0x3100, 0x8CCE,
          0x088C, 0x3110, 0x6666, 0x366C, 0x17E8, 0x0FF0, 0x718E, 0x399C]
ANCHORS = [15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15,
           15, 2, 8, 2, 2, 8, 8, 15, 2, 8, 2, 2, 8, 8, 2, 2]
WEIGHTS = {3: np.array([0, 9, 18, 27, 37, 46, 55, 64]),
           4: np.array([0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64])}
REGION = np.array([[(s >> t) & 1 for t in range(16)] for s in SHAPES])
ANCHOR = np.array(ANCHORS)


def _parse(layout):
    """[(field, bit of the field)] in block order, e.g. [("m", 0), ("m", 1), ("g2", 4), ...]."""
    order = []
    for name, first, last in re.findall(r"(\w+)\[(\d+)(?::(\d+))?\]", layout):
        a, b = int(first), int(last or first)
        order += [(name, k) for k in (range(b, a + 1) if a >= b else range(b, a - 1, -1))]
    return order


ORDER = {mode: _parse(text) for mode, text in LAYOUTS.items()}
for _mode, _order in ORDER.items():  # the header ends where the indices begin
    assert len(_order) == (82 if "d" in dict(_order) else 65), hex(_mode)


def _fields(bits, order):
    out = {}
    for pos, (name, k) in enumerate(order):
        out[name] = out.get(name, 0) | (bits[:, pos].astype(np.int64) << k)
    return out


def _sign_extend(v, n):
    return np.where(v & (1 << (n - 1)), v - (1 << n), v)


def _unquantize(q, n):
    if n >= 15:
        return q
    top = (1 << n) - 1
    return np.where(q == 0, 0, np.where(q == top, 0xFFFF, ((q << 16) + 0x8000) >> n))


def _decode_mode(bits, mode):
    order = ORDER[mode]
    f = _fields(bits, order)
    n = bits.shape[0]
    two = "d" in f
    ep_bits, deltas, transformed = PRECISION[mode]
    ends = ("0", "1", "2", "3") if two else ("0", "1")
    # endpoints[c][e]: channel c, endpoint e (w, x[, y, z]) quantized
    endpoints = []
    for c, ch in enumerate("rgb"):
        w = f.get(ch + "0", np.zeros(n, np.int64))
        row = [w]
        for e in ends[1:]:
            v = f.get(ch + e, np.zeros(n, np.int64))
            if transformed:
                v = (w + _sign_extend(v, deltas[c])) & ((1 << ep_bits) - 1)
            row.append(v)
        endpoints.append([_unquantize(v, ep_bits) for v in row])
    index_bits = 3 if two else 4
    start = 82 if two else 65
    shape = f["d"] if two else np.zeros(n, np.int64)
    region = REGION[shape] if two else np.zeros((n, 16), np.int64)
    anchor2 = ANCHOR[shape] if two else np.full(n, -1)
    texel = np.arange(16)
    widths = np.where((texel[None, :] == 0) | (texel[None, :] == anchor2[:, None]), index_bits - 1, index_bits)
    offsets = start + np.cumsum(widths, axis=1) - widths
    index = np.zeros((n, 16), np.int64)
    rows = np.arange(n)[:, None]
    for k in range(index_bits):
        take = widths > k
        index |= np.where(take, bits[rows, np.minimum(offsets + k, 127)].astype(np.int64) << k, 0)
    weight = WEIGHTS[index_bits][index]
    out = np.zeros((n, 16, 3), np.int64)
    for c in range(3):
        e = np.stack(endpoints[c], axis=1)  # (n, 2 or 4)
        lo = np.take_along_axis(e, 2 * region, axis=1)
        hi = np.take_along_axis(e, 2 * region + 1, axis=1)
        value = ((64 - weight) * lo + weight * hi + 32) >> 6
        out[:, :, c] = (value * 31) >> 6
    return out


def decode_blocks(blocks):
    blocks = np.asarray(blocks, np.uint8).reshape(-1, 16)
    bits = np.unpackbits(blocks, axis=1, bitorder="little")
    low = blocks[:, 0].astype(np.int64)
    mode = np.where((low & 3) < 2, low & 3, low & 31)
    halves = np.zeros((blocks.shape[0], 16, 3), np.uint16)
    for value in np.unique(mode):
        if int(value) in LAYOUTS:
            pick = mode == value
            halves[pick] = _decode_mode(bits[pick], int(value)).astype(np.uint16)
    return halves.view(np.float16).astype(np.float32)


def decode(data, width, height):
    bw, bh = (width + 3) // 4, (height + 3) // 4
    blocks = np.frombuffer(data, np.uint8, bw * bh * 16).reshape(bh, bw, 16)
    texels = decode_blocks(blocks.reshape(-1, 16)).reshape(bh, bw, 4, 4, 3)
    return texels.transpose(0, 2, 1, 3, 4).reshape(bh * 4, bw * 4, 3)[:height, :width]


if __name__ == "__main__":
    import os
    import sys
    here = os.path.dirname(os.path.abspath(__file__))
    vectors = os.path.join(here, "..", "tests", "fixtures", "texcomp", "bc6h_vectors.txt")
    lines = [line.split() for line in open(vectors) if line.strip()]
    blocks = np.array([list(bytes.fromhex(b)) for b, _ in lines], np.uint8)
    want = np.array([[int(t[i:i + 4], 16) for i in range(0, len(t), 4)] for _, t in lines], np.uint16)
    got = decode_blocks(blocks).astype(np.float16).view(np.uint16).reshape(len(lines), -1)
    wrong = int((got != want).any(axis=1).sum())
    print(f"{len(lines)} blocks, {wrong} decoded differently")
    sys.exit(1 if wrong else 0)
