"""Photoshop files of 8-bit RGB images with run-length (PackBits) planes, which Pillow reads but
does not write: the whole-run benchmark's PSD source.
Usage as a module: write_rle_psd(path, image) for a Pillow image (converted to RGB)."""
import struct

import numpy as np


def packbits(row):
    """One row in PackBits: each run of three or more equal bytes as repeats, the bytes between as
    literals, no packet longer than 128 bytes."""
    out = bytearray()

    def literals(start, end):
        while start < end:
            count = min(128, end - start)
            out.append(count - 1)
            out.extend(row[start:start + count].tobytes())
            start += count

    change = np.flatnonzero(row[1:] != row[:-1]) + 1
    starts = np.concatenate(([0], change))
    ends = np.concatenate((change, [len(row)]))
    done = 0
    for run in np.flatnonzero(ends - starts >= 3):
        start, end = int(starts[run]), int(ends[run])
        literals(done, start)
        while end - start >= 2:
            count = min(128, end - start)
            out.extend((257 - count, int(row[start])))
            start += count
        literals(start, end)
        done = end
    literals(done, len(row))
    return bytes(out)


def write_rle_psd(path, image):
    """The composite image alone: header, three empty sections, then the red, green and blue planes,
    each row run-length encoded behind the table of every row's byte count."""
    pixels = np.asarray(image.convert("RGB"))
    height, width = pixels.shape[:2]
    rows = [packbits(np.ascontiguousarray(pixels[y, :, channel])) for channel in range(3) for y in range(height)]
    with open(path, "wb") as f:
        f.write(b"8BPS" + struct.pack(">H6xHIIHH", 1, 3, height, width, 8, 3))
        f.write(struct.pack(">IIIH", 0, 0, 0, 1))
        f.write(struct.pack(">%dH" % len(rows), *(len(row) for row in rows)))
        for row in rows:
            f.write(row)
