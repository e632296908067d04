#!/usr/bin/env python3
"""Draws Loopdeck's program icon and writes it as a Windows .ico file.

The icon holds two 16-colour images, 32 x 32 and 16 x 16, in the standard
16-colour palette: a blue deck (a rounded square) carrying a white loop with an
arrow head, the sign of a macro that plays round and round, and a red record
dot in its centre. Both images are drawn from the same geometry at their own
size, so the small one stays sharp instead of being a scaled-down copy.

    scripts/make-icon.py ui/win32/loopdeck.ico
"""
import math
import struct
import sys

# The standard 16-colour palette (as RGB), in the order Windows uses.
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, NAVY, GREY, RED, BLUE, WHITE = 0, 4, 8, 9, 12, 15
CLEAR = None


def draw(size):
    """Returns rows (top first) of palette indices, CLEAR where transparent."""
    s = size / 32.0
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            x, y = (px + 0.5) / s, (py + 0.5) / s  # in 32-pixel units
            row.append(pixel(x, y, size))
        rows.append(row)
    return rows


def pixel(x, y, size):
    # The deck: a square with rounded corners and a dark rim.
    r = 6.0
    cx = min(max(x, r + 1), 31 - r)
    cy = min(max(y, r + 1), 31 - r)
    d = math.hypot(x - cx, y - cy)
    if d > r:
        return CLEAR
    rim = 1.6 if size >= 32 else 2.2
    if d > r - rim:
        return NAVY
    # The loop: a ring around the centre, open at the top right where the
    # arrow head sits.
    dx, dy = x - 16, y - 16
    dist = math.hypot(dx, dy)
    angle = math.degrees(math.atan2(-dy, dx)) % 360
    ring_in, ring_out = (7.0, 10.5) if size >= 32 else (6.0, 11.0)
    if ring_in <= dist <= ring_out and not (20 <= angle <= 70):
        return WHITE
    # The arrow head at the open end, pointing along the loop (clockwise).
    hx, hy = 16 + 8.75 * math.cos(math.radians(70)), 16 - 8.75 * math.sin(math.radians(70))
    ax, ay = x - hx, y - hy
    if 0 <= ax <= 7 and abs(ay) <= 7 - ax:
        return WHITE
    # The record dot.
    if dist <= (3.5 if size >= 32 else 4.5):
        return RED
    return BLUE


def bmp_entry(rows):
    """One icon image: BITMAPINFOHEADER, palette, 4-bit XOR mask, 1-bit AND mask."""
    size = len(rows)
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 4, 0, 0, 0, 0, 16, 0)
    palette = b''.join(struct.pack('<BBBB', b, g, r, 0) for (r, g, b) in PALETTE)
    xor = bytearray()
    and_mask = bytearray()
    for row in reversed(rows):  # bottom-up
        line = bytearray()
        for i in range(0, size, 2):
            hi = row[i] if row[i] is not CLEAR else BLACK
            lo = row[i + 1] if row[i + 1] is not CLEAR else BLACK
            line.append((hi << 4) | lo)
        xor += line + bytes(-len(line) % 4)
        bits = bytearray()
        for i in range(0, size, 8):
            byte = 0
            for j in range(8):
                if row[i + j] is CLEAR:
                    byte |= 0x80 >> j
            bits.append(byte)
        and_mask += bits + bytes(-len(bits) % 4)
    return header + palette + bytes(xor) + bytes(and_mask)


def ico(sizes):
    images = [bmp_entry(draw(n)) for n in sizes]
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for n, data in zip(sizes, images):
        out += struct.pack('<BBBBHHII', n, n, 16, 0, 1, 4, len(data), offset)
        offset += len(data)
    return out + b''.join(images)


def main():
    if len(sys.argv) != 2:
        sys.exit('usage: make-icon.py OUTPUT.ico')
    with open(sys.argv[1], 'wb') as f:
        f.write(ico([32, 16]))


if __name__ == '__main__':
    main()
