"""256-colour noise GIFs for the whole-run benchmark: every texel a random one of 256 random colours,
the way a dithered GIF looks to a compressor, which it hardly shrinks.
Usage: noise_gif.py OUT_DIR  -> writes OUT_DIR/noise.gif (1024 x 1024, opaque) and
noise_alpha.gif (2048 x 2048, colour 0 transparent, as a sprite's GIF has it).
Both decode to RGBA."""
import os
import sys

import numpy as np
from PIL import Image


def noise_gif(path, side, seed, transparent):
    rng = np.random.default_rng(seed)
    image = Image.fromarray(rng.integers(0, 256, (side, side), dtype=np.uint8), "P")
    image.putpalette(rng.integers(0, 256, 768, dtype=np.uint8).tobytes())
    if transparent:
        image.save(path, transparency=0)
    else:
        image.save(path)


def main():
    out_dir = sys.argv[1]
    os.makedirs(out_dir, exist_ok=True)
    noise_gif(os.path.join(out_dir, "noise.gif"), 1024, 7, False)
    noise_gif(os.path.join(out_dir, "noise_alpha.gif"), 2048, 11, True)


if __name__ == "__main__":
    main()
