#!/usr/bin/python3
"""Writes the seeds of the road fuzz target into fuzz/corpus/road/, and the misread sources below
into fuzz/corpus/decode_image/ as well (named misread_*), with the GIF and JPEG fixtures whose
data the decoder-input check walks (named walked_*).

Run: /usr/bin/python3 fuzz/make_road_seeds.py (from anywhere). Each seed is seven option bytes
(see road.cpp: output, profile, alpha mode, mips, out_width, out_height, source extension) and a
source file: the image fixtures of tests/fixtures/image (made by the scripts there), the seeds of
the decode_image target, and sources the converter once misread, made here byte by byte: PIC
files that end early, run-length TGA and PSD headers whose packets are missing, PNM files whose
largest value is not 255, a full cube map, a GIF screen and JPEG frames claiming more than their
data, and a raw heightmap; or from the fixtures: a GIF cut short, the OS/2 BMPs and a 16-bit
run-length PSD. The options rotate through every output, profile, alpha mode and mip count, with
and without a resize.
"""
import os
import struct

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FIXTURES = os.path.join(ROOT, "tests", "fixtures", "image")
DECODE_SEEDS = os.path.join(ROOT, "fuzz", "corpus", "decode_image")
OUT = os.path.join(ROOT, "fuzz", "corpus", "road")

OUTPUTS = ["dds_bc1", "dds_bc3", "dds_bc6h", "dds_bc7", "png", "bmp", "tga", "hdr"]


def pic_header(width, height):
    return b"\x53\x80\xF6\x34" + struct.pack(">f", 3.71) + b"\0" * 80 + b"PICT" + struct.pack(
        ">HHfHH", width, height, 1.0, 3, 0)


def rle_tga_header(width, height, bits):
    return bytes([0, 0, 10]) + bytes(9) + struct.pack("<HH", width, height) + bytes([bits, 0])


def psd_header(width, height, compression):
    return b"8BPS" + struct.pack(">H6xHIIHH", 1, 3, height, width, 8, 3) + bytes(12) + struct.pack(">H", compression)


def full_cube():
    # An 8 x 8 cube map of 8-bit RGBA, four levels a face, every face one colour.
    header = bytearray(124)
    struct.pack_into("<IIIIIII", header, 0, 124, 0x2100F, 8, 8, 0, 1, 4)
    struct.pack_into("<IIIIIIII", header, 72, 32, 0x41, 0, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000)
    struct.pack_into("<II", header, 104, 0x401008, 0xFE00)
    faces = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 0), (0, 255, 255), (255, 0, 255)]
    data = b"".join(bytes(colour + (255,)) * (64 + 16 + 4 + 1) for colour in faces)
    return b"DDS " + bytes(header) + data


def fixture(name):
    with open(os.path.join(FIXTURES, name), "rb") as f:
        return f.read()


def jpeg_frame_claim(jpeg, width, height):
    at = jpeg.index(b"\xFF\xC0")
    return jpeg[:at + 5] + struct.pack(">HH", height, width) + jpeg[at + 9:]


def misread_sources():
    rle_claim = rle_tga_header(16384, 16384, 32) + bytes([0xFF, 1, 2, 3, 4]) * 12 + bytes([0x7F, 1, 2, 3])
    gif = fixture("palette_64x64_pillow.gif")
    jpeg = fixture("grey_8x8_pillow.jpg")
    return {
        "gif_64x64_cut_to_half.gif": gif[:len(gif) // 2],
        "gif_23000x23000_screen_no_image.gif": b"GIF89a" + struct.pack("<HHBBB", 23000, 23000, 0x80, 0, 0) +
        bytes([0, 0, 0, 255, 255, 255]),
        "jpeg_8x8_claiming_64x64.jpg": jpeg_frame_claim(jpeg, 64, 64),
        "jpeg_8x8_claiming_30000x30000.jpg": jpeg_frame_claim(jpeg, 30000, 30000),
        "os2_4bit_magick.bmp": fixture("os2_4bit_magick.bmp"),
        "os2_8bit_magick.bmp": fixture("os2_8bit_magick.bmp"),
        "os2_1bit_magick.bmp": fixture("os2_1bit_magick.bmp"),
        "psd_16bit_rle_magick.psd": fixture("rle_rgb_c3_16bit_magick.psd"),
        "pic_packet_list_ends_early.pic": pic_header(4, 4) + bytes([1, 8, 0, 0xC0]),
        "pic_pixels_cut_short.pic": pic_header(4, 4) + bytes([0, 8, 0, 0xE0, 1, 2, 3]),
        "rle_tga_16384x16384_no_packets.tga": rle_tga_header(16384, 16384, 32),
        "rle_tga_16384x16384_13_packets.tga": rle_claim,
        "rle_tga_one_packet_for_2_of_256.tga": rle_tga_header(16, 16, 32) + bytes([0x81, 10, 20, 30, 255]),
        "rle_tga_named_ppm.ppm": b"P\0\x0a" + bytes(9) + b"55 0 ",
        "psd_raw_4096x4096_no_planes.psd": psd_header(4096, 4096, 0),
        "psd_packbits_4096x4096_no_planes.psd": psd_header(4096, 4096, 1),
        "pgm_largest_65535.pgm": b"P5 2 1 65535\n\x12\x34\xab\xcd",
        "pgm_largest_100.pgm": b"P5 2 1 100\n\x32\x64",
        "cube_8x8_4levels_all_faces.dds": full_cube(),
    }


WALKED_FIXTURES = ["animated_c4_pillow.gif", "interlaced_c4_magick.gif", "transparent_pillow.gif",
                   "progressive_restart_3_blocks_cjpeg.jpg", "grey_progressive_restart_2_blocks_cjpeg.jpg",
                   "restart_1_mcu_cjpeg.jpg", "progressive_444_pillow.jpg"]


def sources():
    found = dict(misread_sources())
    for folder in (FIXTURES, DECODE_SEEDS):
        for name in sorted(os.listdir(folder)):
            if name.endswith((".py", ".texels")) or name.startswith(("misread_", "walked_")):
                continue
            with open(os.path.join(folder, name), "rb") as f:
                found.setdefault(name, f.read())
    return found


def main():
    for name, data in misread_sources().items():
        with open(os.path.join(DECODE_SEEDS, "misread_" + name), "wb") as f:
            f.write(data)
    for name in WALKED_FIXTURES:
        with open(os.path.join(DECODE_SEEDS, "walked_" + name), "wb") as f:
            f.write(fixture(name))
    os.makedirs(OUT, exist_ok=True)
    for i, (name, data) in enumerate(sorted(sources().items())):
        output = i % len(OUTPUTS)
        profile = (i // 2) % 6
        alpha = (i // 3) % 4
        mips = i % 6  # -1 to 4 once the target subtracts 1
        size = [(0, 0), (16, 0), (9, 5), (0, 4)][(i // 5) % 4]
        options = bytes([output, profile, alpha, mips, size[0], size[1], 1])
        with open(os.path.join(OUT, "%s_%s" % (OUTPUTS[output], name)), "wb") as f:
            f.write(options + data)
    heights = b"".join(struct.pack("<H", (x * 4099 + y * 131) & 0xFFFF) for y in range(16) for x in range(16))
    with open(os.path.join(OUT, "png_heightmap_16x16.raw"), "wb") as f:
        f.write(bytes([4, 3, 1, 0, 0, 0, 0]) + heights)


if __name__ == "__main__":
    main()
