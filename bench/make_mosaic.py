"""Builds the 4096 x 4096 mosaics of the whole-run benchmark from the test images, without resampling.
Usage: make_mosaic.py IMAGES_DIR OUT_DIR  -> writes OUT_DIR/opaque.png, opaque.gif, opaque.psd and
rgba.png

opaque.png (RGB): 512 x 512 tiles cut from the photos and game textures; opaque.gif is it in 256
colours (Pillow's adaptive palette), opaque.psd a run-length PSD of it (bench/psd_file.py).
rgba.png (RGBA): 512 x 512 tiles of the textures with alpha; smaller ones are laid 2 x 2.
Tile k (row r) is the (k + r) mod n-th of the n source tiles turned by the (k div n) mod 8-th of the
eight rotations and mirrorings, so that neighbours differ and few tiles repeat as they are; every
pixel is one of the sources'.
"""
import os
import sys

from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from psd_file import write_rle_psd  # noqa: E402

SIDE = 4096
TILE = 512
OPAQUE = ["photo_dune.png", "photo_wood.png", "photo_ladybird.png", "tex_desert5.png", "tex_rocb2.png"]
ALPHA = ["rgba_planet_earth.png", "rgba_plant.png"]
TURNS = [None, Image.Transpose.ROTATE_90, Image.Transpose.ROTATE_180, Image.Transpose.ROTATE_270,
         Image.Transpose.FLIP_LEFT_RIGHT, Image.Transpose.FLIP_TOP_BOTTOM, Image.Transpose.TRANSPOSE,
         Image.Transpose.TRANSVERSE]


def tiles_of(image):
    """Every whole 512 x 512 tile of an image; an image smaller than a tile is laid 2 x 2 with
    itself (turned) until it fills one."""
    while image.width < TILE or image.height < TILE:
        grid = Image.new(image.mode, (image.width * 2, image.height * 2))
        for i, turn in enumerate([None, Image.Transpose.FLIP_LEFT_RIGHT, Image.Transpose.FLIP_TOP_BOTTOM,
                                  Image.Transpose.ROTATE_180]):
            grid.paste(image.transpose(turn) if turn is not None else image,
                       ((i % 2) * image.width, (i // 2) * image.height))
        image = grid
    out = []
    for y in range(0, image.height - TILE + 1, TILE):
        for x in range(0, image.width - TILE + 1, TILE):
            out.append(image.crop((x, y, x + TILE, y + TILE)))
    return out


def mosaic(images, names, mode):
    tiles = []
    for name in names:
        tiles.extend(tiles_of(Image.open(os.path.join(images, name)).convert(mode)))
    out = Image.new(mode, (SIDE, SIDE))
    per_side = SIDE // TILE
    for row in range(per_side):
        for col in range(per_side):
            k = row * per_side + col
            tile = tiles[(k + row) % len(tiles)]
            turn = TURNS[(k // len(tiles)) % len(TURNS)]
            if turn is not None:
                tile = tile.transpose(turn)
            out.paste(tile, (col * TILE, row * TILE))
    return out


def main():
    images, out_dir = sys.argv[1], sys.argv[2]
    os.makedirs(out_dir, exist_ok=True)
    opaque = mosaic(images, OPAQUE, "RGB")
    opaque.save(os.path.join(out_dir, "opaque.png"))
    opaque.save(os.path.join(out_dir, "opaque.gif"))
    write_rle_psd(os.path.join(out_dir, "opaque.psd"), opaque)
    mosaic(images, ALPHA, "RGBA").save(os.path.join(out_dir, "rgba.png"))


if __name__ == "__main__":
    main()
