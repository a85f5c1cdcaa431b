#!/usr/bin/env python3
"""Draws Kivra's application icon (a terminal screen with a prompt) at the usual hicolor sizes.

The drawing is the same set of rectangles as resources/icons/kivra.svg, sampled 4x4 per pixel.
Run from the repository's top folder; writes resources/icons/hicolor/NxN/apps/kivra.png.
"""
import os
import struct
import zlib

SIZES = [16, 22, 24, 32, 48, 64, 128, 256]
# (x0, y0, x1, y1, rgba) on a 32x32 design grid, drawn in order.
SHAPES = [
    (1, 3, 31, 25, (0x30, 0x34, 0x3c, 255)),    # monitor case
    (3, 5, 29, 23, (0x10, 0x20, 0x70, 255)),    # screen
    (13, 25, 19, 28, (0x30, 0x34, 0x3c, 255)),  # neck
    (8, 28, 24, 30, (0x30, 0x34, 0x3c, 255)),   # foot
    (6, 8, 8, 10, (0xf0, 0xf0, 0xf0, 255)),     # ">" upper stroke
    (8, 10, 10, 12, (0xf0, 0xf0, 0xf0, 255)),   # ">" tip
    (6, 12, 8, 14, (0xf0, 0xf0, 0xf0, 255)),    # ">" lower stroke
    (11, 12, 16, 14, (0xf0, 0xf0, 0xf0, 255)),  # "_" cursor
]


def pixel(x, y, size):
    """The colour at pixel (x, y) of a size x size icon, from 16 samples."""
    acc = [0, 0, 0, 0]
    for sy in range(4):
        for sx in range(4):
            gx = (x + (sx + 0.5) / 4) * 32 / size
            gy = (y + (sy + 0.5) / 4) * 32 / size
            colour = (0, 0, 0, 0)
            for x0, y0, x1, y1, rgba in SHAPES:
                if x0 <= gx < x1 and y0 <= gy < y1:
                    colour = rgba
            for i in range(3):
                acc[i] += colour[i] * colour[3]
            acc[3] += colour[3]
    alpha = acc[3] / 16
    if alpha == 0:
        return (0, 0, 0, 0)
    return tuple(round(acc[i] / acc[3]) for i in range(3)) + (round(alpha),)


def png(size):
    rows = b"".join(b"\0" + bytes(c for x in range(size) for c in pixel(x, y, size)) for y in range(size))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")


for size in SIZES:
    folder = f"resources/icons/hicolor/{size}x{size}/apps"
    os.makedirs(folder, exist_ok=True)
    with open(f"{folder}/kivra.png", "wb") as out:
        out.write(png(size))
