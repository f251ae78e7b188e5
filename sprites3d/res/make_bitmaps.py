#!/usr/bin/env python3
"""Writes Paxtrel's two 32 x 32 bitmaps with 8 bits per pixel: the icon (paxtrel_icon.bmp)
and the frame editor's picture (paxtrel_picture.bmp), drawn from the shapes below."""
import struct
import sys

SIZE = 32

# Palette indices and their colours (R, G, B).
PALETTE = {
    0: (0, 0, 0),
    1: (255, 255, 255),
    2: (40, 48, 96),     # night blue
    3: (90, 110, 190),   # horizon blue
    4: (230, 60, 50),    # red card
    5: (60, 190, 90),    # green card
    6: (250, 200, 40),   # yellow card
    7: (30, 30, 40),     # outline
    8: (200, 200, 210),  # light grey
}


def blank(colour):
    return [[colour] * SIZE for _ in range(SIZE)]


def card(img, left, top, w, h, fill):
    """A flat sprite card with a dark outline; rows run top to bottom."""
    for y in range(top, top + h):
        for x in range(left, left + w):
            edge = y in (top, top + h - 1) or x in (left, left + w - 1)
            img[y][x] = 7 if edge else fill


def icon():
    img = blank(8)
    card(img, 2, 14, 14, 16, 4)
    card(img, 9, 8, 14, 16, 5)
    card(img, 16, 2, 14, 16, 6)
    return img


def picture():
    img = blank(2)
    for y in range(20, SIZE):  # a floor fading into the distance
        for x in range(SIZE):
            if (y - 20) % 4 == 0 or (x - 16) * 4 % max(1, y - 17) == 0:
                img[y][x] = 3
    card(img, 6, 6, 10, 14, 4)
    card(img, 17, 10, 9, 12, 6)
    return img


def write_bmp(path, img):
    row_size = (SIZE + 3) // 4 * 4
    palette = b"".join(struct.pack("<BBBB", *reversed(PALETTE.get(i, (0, 0, 0))), 0)
                       for i in range(256))
    pixels = b"".join(bytes(img[y]) + b"\0" * (row_size - SIZE)
                      for y in reversed(range(SIZE)))  # bottom row first
    offset = 14 + 40 + len(palette)
    header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE, 1, 8, 0, len(pixels), 2835, 2835, 256, 0)
    with open(path, "wb") as f:
        f.write(header + info + palette + pixels)


if __name__ == "__main__":
    out = sys.argv[1] if len(sys.argv) > 1 else "."
    write_bmp(f"{out}/paxtrel_icon.bmp", icon())
    write_bmp(f"{out}/paxtrel_picture.bmp", picture())
