#!/usr/bin/env python3
"""Writes Quorvel's 32 x 32 icon, quorvel_icon.png (RGB, no alpha plane): a box resting on
a plane and a ball falling beside it, on magenta, the colour the editor leaves out."""
import math
import struct
import sys
import zlib

SIZE = 32
MAGENTA = (255, 0, 255)
OUTLINE = (30, 60, 110)


def draw():
    img = [[MAGENTA] * SIZE for _ in range(SIZE)]

    def put(x, y, c):
        if 0 <= x < SIZE and 0 <= y < SIZE:
            img[y][x] = c

    # The plane: a slab across the bottom, lit on its top row.
    for y in range(27, 30):
        for x in range(2, 30):
            put(x, y, (110, 120, 136) if y == 27 else (70, 78, 92))
    # The box: front face, then its top and right faces in three steps of depth.
    for y in range(17, 27):
        for x in range(5, 16):
            put(x, y, OUTLINE if x in (5, 15) or y in (17, 26) else (60, 110, 190))
    for k in range(3):
        for x in range(6 + k, 17 + k):
            put(x, 16 - k, OUTLINE if x in (6 + k, 16 + k) or k == 2 else (110, 160, 230))
        for y in range(17 - k, 26 - k):
            put(16 + k, y, OUTLINE if y in (17 - k, 25 - k) else (40, 80, 150))
    # The ball, shaded from its upper left, and the dust of its fall.
    cx, cy, r = 22, 8, 5.2
    for y in range(SIZE):
        for x in range(SIZE):
            d = math.hypot(x - cx, y - cy)
            if d > r:
                continue
            shade = 1.0 - 0.5 * max(0.0, ((x - cx) + (y - cy)) / (2 * r) + 0.3)
            put(x, y, (120, 60, 10) if d > r - 1 else
                (int(235 * shade), int(140 * shade), int(30 * shade)))
    for x, y in ((19, 15), (22, 16), (25, 15), (20, 18), (24, 18)):
        put(x, y, (150, 150, 150))
    return img


def chunk(kind, data):
    return (struct.pack(">I", len(data)) + kind + data +
            struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))


def png(img):
    rows = b"".join(b"\x00" + bytes(c for p in row for c in p) for row in img)
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


if __name__ == "__main__":
    with open(f"{sys.argv[1]}/quorvel_icon.png", "wb") as f:
        f.write(png(draw()))
