#!/usr/bin/env python3
"""Draws the notification area's icons: one per mode besides Idle, whose icon
is the program's own (scripts/make-icon.py).

Each is the program icon's deck (the rounded square with its dark rim)
carrying a sign that differs by shape, so that the modes tell apart at
16 x 16 pixels without their colours:

    recording  a red record dot in a white ring (defining and recording)
    playing    a white play triangle
    off        a grey deck with a white barred circle (hotkeys off)

Windows gets one .ico per mode with two 16-colour images, 32 x 32 and 16 x 16,
as the program icon; the Linux edition gets PNG files at the sizes of its
program icon, sampled as packaging/linux/make-png-icons.py samples it.

    scripts/make-tray-icons.py ui/win32 packaging/linux/icons
"""
import importlib.util
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def load(name, path):
    spec = importlib.util.spec_from_file_location(name, os.path.join(HERE, path))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


make_icon = load('make_icon', 'make-icon.py')
make_png = load('make_png', os.path.join('..', 'packaging', 'linux', 'make-png-icons.py'))
CLEAR, NAVY, GREY, RED, BLUE, WHITE = (make_icon.CLEAR, make_icon.NAVY, make_icon.GREY,
                                      make_icon.RED, make_icon.BLUE, make_icon.WHITE)


INSIDE = 'inside'  # CLEAR is None: the deck says "inside" with a value of its own


def deck(x, y, size):
    """The program icon's deck: CLEAR outside, its rim, else INSIDE."""
    r = 6.0
    cx = min(max(x, r + 1), 31 - r)
    cy = min(max(y, r + 1), 31 - r)
    d = math.hypot(x - cx, y - cy)
    if d > r:
        return CLEAR
    rim = 1.6 if size >= 32 else 2.2
    if d > r - rim:
        return NAVY
    return INSIDE


def recording(x, y, size):
    edge = deck(x, y, size)
    if edge is not INSIDE:
        return edge
    dist = math.hypot(x - 16, y - 16)
    dot = 6.5 if size >= 32 else 6.0
    if dist <= dot:
        return RED
    if dist <= dot + (2.0 if size >= 32 else 3.0):
        return WHITE
    return BLUE


def playing(x, y, size):
    edge = deck(x, y, size)
    if edge is not INSIDE:
        return edge
    # A triangle pointing right, its left side upright.
    left, right, half = 10.5, 24.5, 8.5
    if left <= x <= right and abs(y - 16) <= half * (right - x) / (right - left):
        return WHITE
    return BLUE


def off(x, y, size):
    edge = deck(x, y, size)
    if edge is not INSIDE:
        return edge
    dx, dy = x - 16, y - 16
    dist = math.hypot(dx, dy)
    ring_in, ring_out = (6.5, 9.5) if size >= 32 else (6.5, 11.0)
    bar = 1.6 if size >= 32 else 1.5
    if ring_in <= dist <= ring_out:
        return WHITE
    # The bar from the top left to the bottom right, within the ring.
    if dist < ring_in and abs(dx - dy) / math.sqrt(2) <= bar:
        return WHITE
    return GREY


ICONS = {'recording': recording, 'playing': playing, 'off': off}


def draw(pixel, size):
    s = size / 32.0
    return [[pixel((px + 0.5) / s, (py + 0.5) / s, size) for px in range(size)]
            for py in range(size)]


# The palette entry that stands for transparency in a 16-colour PNG: dark
# yellow, which no icon uses.
PNG_CLEAR = 3


def png4(rows):
    """A PNG of 4 bits a pixel in the standard 16-colour palette, PNG_CLEAR
    transparent: Windows takes PNG-compressed images in .ico files."""
    size = len(rows)
    assert not any(i == PNG_CLEAR for row in rows for i in row)
    raw = b''
    for row in rows:
        line = [PNG_CLEAR if i is CLEAR else i for i in row]
        raw += b'\0' + bytes((line[i] << 4) | line[i + 1] for i in range(0, size, 2))

    def chunk(kind, data):
        body = kind + data
        return (make_icon.struct.pack('>I', len(data)) + body +
                make_icon.struct.pack('>I', make_png.zlib.crc32(body)))

    return (b'\x89PNG\r\n\x1a\n' +
            chunk(b'IHDR', make_icon.struct.pack('>IIBBBBB', size, size, 4, 3, 0, 0, 0)) +
            chunk(b'PLTE', b''.join(bytes(c) for c in make_icon.PALETTE)) +
            chunk(b'tRNS', bytes(0 if i == PNG_CLEAR else 255 for i in range(PNG_CLEAR + 1))) +
            chunk(b'IDAT', make_png.zlib.compress(raw, 9)) + chunk(b'IEND', b''))


def ico(pixel):
    sizes = [32, 16]
    images = [png4(draw(pixel, n)) for n in sizes]
    out = make_icon.struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for n, data in zip(sizes, images):
        out += make_icon.struct.pack('<BBBBHHII', n, n, 16, 0, 1, 4, len(data), offset)
        offset += len(data)
    return out + b''.join(images)


def rgba_rows(pixel, size):
    if size <= 32:
        return [[(0, 0, 0, 0) if i is CLEAR else make_icon.PALETTE[i] + (255,)
                 for i in row] for row in draw(pixel, size)]
    n = make_png.SUPERSAMPLE
    scale = size / 32.0
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            r = g = b = a = 0
            for sy in range(n):
                for sx in range(n):
                    i = pixel((px + (sx + 0.5) / n) / scale, (py + (sy + 0.5) / n) / scale, size)
                    if i is not CLEAR:
                        cr, cg, cb = make_icon.PALETTE[i]
                        r, g, b, a = r + cr, g + cg, b + cb, a + 1
            row.append((r // a, g // a, b // a, 255 * a // (n * n)) if a else (0, 0, 0, 0))
        rows.append(row)
    return rows


def main():
    if len(sys.argv) != 3:
        sys.exit('usage: make-tray-icons.py ICO-FOLDER PNG-FOLDER')
    for name, pixel in ICONS.items():
        with open(os.path.join(sys.argv[1], f'tray-{name}.ico'), 'wb') as f:
            f.write(ico(pixel))
        for size in make_png.SIZES:
            with open(os.path.join(sys.argv[2], f'loopdeck-{name}-{size}.png'), 'wb') as f:
                f.write(make_png.png(rgba_rows(pixel, size)))


if __name__ == '__main__':
    main()
