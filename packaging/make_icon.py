#!/usr/bin/env python3
"""Draws tessaview.ico: two screens side by side, each on a stand.

The icon is committed; run this only to change it:
    python3 packaging/make_icon.py packaging/tessaview.ico
Only the standard library is used. Each size is drawn on a 4x finer grid and
averaged down, so small sizes keep soft edges.
"""
import struct
import sys
import zlib

FRAME = (38, 50, 72, 255)
LEFT_PANEL = (64, 156, 255, 255)
RIGHT_PANEL = (120, 214, 170, 255)
SIZES = (16, 24, 32, 48, 64, 256)

# Shapes on a 256-unit square, drawn in order: (x0, y0, x1, y1, colour).
SHAPES = [
    # left screen: frame, panel, neck, foot
    (8, 40, 156, 150, FRAME),
    (20, 52, 144, 138, LEFT_PANEL),
    (72, 150, 92, 186, FRAME),
    (44, 186, 120, 200, FRAME),
    # right screen, a little lower and overlapping the left one
    (112, 84, 248, 186, FRAME),
    (124, 96, 236, 174, RIGHT_PANEL),
    (170, 186, 190, 214, FRAME),
    (142, 214, 218, 228, FRAME),
]


def render(size):
    fine = size * 4
    scale = fine / 256.0
    pixels = [[(0, 0, 0, 0)] * fine for _ in range(fine)]
    for x0, y0, x1, y1, colour in SHAPES:
        for y in range(round(y0 * scale), round(y1 * scale)):
            row = pixels[y]
            for x in range(round(x0 * scale), round(x1 * scale)):
                row[x] = colour
    out = bytearray()
    for y in range(size):
        out.append(0)  # PNG filter type: none
        for x in range(size):
            block = [pixels[y * 4 + dy][x * 4 + dx] for dy in range(4) for dx in range(4)]
            alpha = sum(p[3] for p in block)
            if alpha == 0:
                out += bytes(4)
                continue
            # Colours weighted by coverage, so edges do not darken.
            out += bytes(round(sum(p[c] * p[3] for p in block) / alpha) for c in range(3))
            out.append(round(alpha / 16))
    return bytes(out)


def png(size):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(render(size), 9)) + chunk(b"IEND", b""))


def main(path):
    images = [png(size) for size in SIZES]
    offset = 6 + 16 * len(images)
    directory = struct.pack("<HHH", 0, 1, len(images))
    for size, image in zip(SIZES, images):
        edge = 0 if size == 256 else size  # 0 stands for 256 in an icon directory
        directory += struct.pack("<BBBBHHII", edge, edge, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    with open(path, "wb") as f:
        f.write(directory + b"".join(images))


if __name__ == "__main__":
    main(sys.argv[1])
