#!/usr/bin/env python3
"""Draws the stub's icon (a taped parcel with a down arrow) and writes it as a
Windows .ico with one 16-colour 32x32 image; Windows draws the small icon
from it.

16 colours and one size keep it under 800 bytes: every byte of the stub is
carried by every self-extractor built from it.

Usage: make_icon.py [OUTPUT.ico]   (default: platform/win32/stub.ico)
"""
import os
import struct
import sys

# Index 0 is transparent (the mask bit is set and the colour is black).
PALETTE = [
    (0x00, 0x00, 0x00),  # 0 transparent
    (0x3A, 0x26, 0x12),  # 1 outline
    (0xD9, 0xA5, 0x5B),  # 2 carton
    (0xB0, 0x7D, 0x3A),  # 3 carton shade
    (0xEE, 0xC7, 0x86),  # 4 carton light (lid)
    (0x2A, 0x2A, 0x2A),  # 5 zip teeth dark
    (0xD0, 0xD0, 0xD0),  # 6 zip teeth light
    (0x1F, 0x6F, 0xD8),  # 7 arrow
    (0x0E, 0x36, 0x7A),  # 8 arrow outline
    (0xFF, 0xFF, 0xFF),  # 9 highlight
]
PALETTE += [(0, 0, 0)] * (16 - len(PALETTE))


def new_canvas(size):
    return [[0] * size for _ in range(size)]


def fill(canvas, x0, y0, x1, y1, colour):
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            canvas[y][x] = colour


def frame(canvas, x0, y0, x1, y1, colour):
    for x in range(x0, x1 + 1):
        canvas[y0][x] = canvas[y1][x] = colour
    for y in range(y0, y1 + 1):
        canvas[y][x0] = canvas[y][x1] = colour


def draw(size):
    """The same picture at either size; coordinates scale from a 32 grid."""
    c = new_canvas(size)

    def s(v):
        return v * size // 32

    # Carton body, with a shaded right side.
    fill(c, s(3), s(13), s(28) - 1, s(30) - 1, 2)
    fill(c, s(22), s(13), s(28) - 1, s(30) - 1, 3)
    frame(c, s(3), s(13), s(28) - 1, s(30) - 1, 1)
    # Lid, a little wider than the body.
    fill(c, s(2), s(9), s(29) - 1, s(13), 4)
    frame(c, s(2), s(9), s(29) - 1, s(13), 1)
    # The zip running down the middle of the carton.
    mid = size // 2
    for y in range(s(10), s(30) - 1):
        c[y][mid - 1] = 5 if y % 2 else 6
        c[y][mid] = 6 if y % 2 else 5
    # The arrow above the lid, pointing down into the carton.
    if size >= 32:
        fill(c, mid - 2, 0, mid + 1, 4, 7)
        frame(c, mid - 3, 0, mid + 2, 4, 8)
        for row, half in enumerate(range(6, 0, -1)):
            y = 4 + row
            for x in range(mid - half, mid + half):
                c[y][x] = 8 if x in (mid - half, mid + half - 1) else 7
        c[1][mid - 1] = 9
    else:
        c[0][mid - 1] = c[0][mid] = 7
        for row, half in enumerate((3, 2, 1)):
            for x in range(mid - half, mid + half):
                c[1 + row][x] = 8 if x in (mid - half, mid + half - 1) else 7
    return c


def bitmap(canvas):
    """BITMAPINFOHEADER, palette, 4-bit colour rows and the 1-bit mask rows,
    bottom row first, each row padded to 4 bytes."""
    size = len(canvas)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 4, 0, 0, 0, 0, 16, 0)
    palette = b"".join(struct.pack("BBBB", b, g, r, 0) for (r, g, b) in PALETTE)
    colour_rows = b""
    mask_rows = b""
    for row in reversed(canvas):
        line = bytearray()
        for x in range(0, size, 2):
            line.append((row[x] << 4) | row[x + 1])
        colour_rows += bytes(line) + b"\0" * (-len(line) % 4)
        mask = bytearray((size + 7) // 8)
        for x, colour in enumerate(row):
            if colour == 0:
                mask[x // 8] |= 0x80 >> (x % 8)
        mask_rows += bytes(mask) + b"\0" * (-len(mask) % 4)
    return header + palette + colour_rows + mask_rows


def icon(sizes):
    images = [bitmap(draw(size)) for size in sizes]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, image in zip(sizes, images):
        out += struct.pack("<BBBBHHII", size, size, 16, 0, 1, 4, len(image), offset)
        offset += len(image)
    return out + b"".join(images)


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    output = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "platform", "win32", "stub.ico")
    with open(output, "wb") as f:
        f.write(icon([32]))


if __name__ == "__main__":
    main()
