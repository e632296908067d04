#!/usr/bin/env python3
"""Writes the program icon as PNG files for the Linux edition's icon theme.

The design is the Windows icon's, from the same geometry (scripts/make-icon.py):
16 and 32 pixels are the very images of the .ico; the larger sizes sample
each pixel 4 x 4 times so that the curves stay smooth.

    packaging/linux/make-png-icons.py packaging/linux/icons
"""
import importlib.util
import os
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SPEC = importlib.util.spec_from_file_location(
    'make_icon', os.path.join(HERE, '..', '..', 'scripts', 'make-icon.py'))
make_icon = importlib.util.module_from_spec(SPEC)
SPEC.loader.exec_module(make_icon)

SIZES = [16, 24, 32, 48, 64, 128, 256]
SUPERSAMPLE = 4


def rgba_rows(size):
    if size <= 32:
        return [[(0, 0, 0, 0) if i is make_icon.CLEAR else make_icon.PALETTE[i] + (255,)
                 for i in row] for row in make_icon.draw(size)]
    scale = size / 32.0
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            r = g = b = a = 0
            for sy in range(SUPERSAMPLE):
                for sx in range(SUPERSAMPLE):
                    x = (px + (sx + 0.5) / SUPERSAMPLE) / scale
                    y = (py + (sy + 0.5) / SUPERSAMPLE) / scale
                    i = make_icon.pixel(x, y, size)
                    if i is not make_icon.CLEAR:
                        cr, cg, cb = make_icon.PALETTE[i]
                        r, g, b, a = r + cr, g + cg, b + cb, a + 1
            n = SUPERSAMPLE * SUPERSAMPLE
            row.append((r // a, g // a, b // a, 255 * a // n) if a else (0, 0, 0, 0))
        rows.append(row)
    return rows


def png(rows):
    size = len(rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body))

    raw = b''.join(b'\0' + bytes(c for px in row for c in px) for row in rows)
    return (b'\x89PNG\r\n\x1a\n' +
            chunk(b'IHDR', struct.pack('>IIBBBBB', size, size, 8, 6, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))


def main():
    if len(sys.argv) != 2:
        sys.exit('usage: make-png-icons.py FOLDER')
    for size in SIZES:
        with open(os.path.join(sys.argv[1], f'loopdeck-{size}.png'), 'wb') as f:
            f.write(png(rgba_rows(size)))


if __name__ == '__main__':
    main()
