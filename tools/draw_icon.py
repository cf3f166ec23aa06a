#!/usr/bin/env python3
"""Draws offline/icon.png, the product icon of the start page: a gold poker chip with teal edge
marks and a gold spade, on a near-black rounded square with a teal rim.

Standard library only. Shapes are tested at SUPERSAMPLE x SUPERSAMPLE points per pixel and the
colours averaged (premultiplied), which gives smooth edges. The PNG is 8-bit RGBA, not interlaced.

    python3 tools/draw_icon.py offline/icon.png
"""

import math
import struct
import sys
import zlib

SIZE = 192
SUPERSAMPLE = 4

TRANSPARENT = (0, 0, 0, 0)
NIGHT = (0x05, 0x05, 0x07, 0xFF)  # the page's background
GOLD = (0xF5, 0xC5, 0x42, 0xFF)
TEAL = (0x0A, 0xBA, 0xB5, 0xFF)

CENTRE = SIZE / 2
CORNER_RADIUS = 44  # the page rounds the shown icon by 22 of 96 pixels; same shape here
RIM = 4
CHIP_OUTER = 74
CHIP_INNER = 58
EDGE_MARKS = 8
EDGE_MARK_HALF_ANGLE = math.radians(9)
INNER_RING = (51, 54)  # a thin gold ring inside the chip
SPADE_SCALE = 30.0  # pixels per unit of the spade's own coordinates


def in_rounded_square(x, y, inset):
    lo, hi = inset, SIZE - inset
    r = CORNER_RADIUS - inset
    if not (lo <= x <= hi and lo <= y <= hi):
        return False
    cx = min(max(x, lo + r), hi - r)
    cy = min(max(y, lo + r), hi - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def in_spade(x, y):
    # Spade coordinates: unit scale, y upwards, origin a little above the chip's centre.
    u = (x - CENTRE) / SPADE_SCALE
    v = (CENTRE - y) / SPADE_SCALE - 0.15
    # The body is the heart curve (x^2 + y^2 - 1)^3 - x^2 y^3 <= 0 turned upside down.
    w = -v * 1.05
    if (u * u + w * w - 1) ** 3 - u * u * w**3 <= 0:
        return True
    # The stem: a triangle with concave sides, widening downwards below the lobes.
    if -1.75 <= v <= -0.45:
        depth = (-0.45 - v) / 1.3  # 0 at the top of the stem, 1 at its foot
        half_width = 0.08 + 0.5 * depth**2.2
        return abs(u) <= half_width
    return False


def colour_at(x, y):
    if not in_rounded_square(x, y, 0):
        return TRANSPARENT
    if not in_rounded_square(x, y, RIM):
        return TEAL
    dx, dy = x - CENTRE, y - CENTRE
    r = math.hypot(dx, dy)
    if CHIP_INNER <= r <= CHIP_OUTER:
        angle = math.atan2(dy, dx) % (2 * math.pi / EDGE_MARKS)
        mark = min(angle, 2 * math.pi / EDGE_MARKS - angle) <= EDGE_MARK_HALF_ANGLE
        return TEAL if mark else GOLD
    if INNER_RING[0] <= r <= INNER_RING[1]:
        return GOLD
    if in_spade(x, y):
        return GOLD
    return NIGHT


def render():
    """Rows of RGBA bytes, top to bottom."""
    n = SUPERSAMPLE * SUPERSAMPLE
    offsets = [(i + 0.5) / SUPERSAMPLE for i in range(SUPERSAMPLE)]
    rows = []
    for py in range(SIZE):
        row = bytearray()
        for px in range(SIZE):
            r = g = b = a = 0
            for oy in offsets:
                for ox in offsets:
                    cr, cg, cb, ca = colour_at(px + ox, py + oy)
                    r += cr * ca
                    g += cg * ca
                    b += cb * ca
                    a += ca
            if a == 0:
                row += bytes(4)
            else:
                row += bytes((round(r / a), round(g / a), round(b / a), round(a / n)))
        rows.append(bytes(row))
    return rows


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def filter_row(kind, row, prior):
    bpp = 4
    out = bytearray(len(row))
    for i, x in enumerate(row):
        a = row[i - bpp] if i >= bpp else 0
        b = prior[i]
        c = prior[i - bpp] if i >= bpp else 0
        predictor = (0, a, b, (a + b) // 2, paeth(a, b, c))[kind]
        out[i] = (x - predictor) & 0xFF
    return bytes([kind]) + bytes(out)


def filtered_stream(rows, choose):
    prior = bytes(len(rows[0]))
    raw = bytearray()
    for row in rows:
        raw += choose([filter_row(kind, row, prior) for kind in range(5)])
        prior = row
    return zlib.compress(bytes(raw), 9)


def encode_png(rows):
    # Flat artwork often packs best with one filter for every row; the usual per-row heuristic
    # (smallest sum of absolute signed residues) wins on gradients. Keep whichever is smallest.
    def residue(f):
        return sum(v if v < 128 else 256 - v for v in f[1:])

    strategies = [lambda fs, k=k: fs[k] for k in range(5)] + [lambda fs: min(fs, key=residue)]
    data = min((filtered_stream(rows, choose) for choose in strategies), key=len)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)  # 8-bit RGBA, no interlace
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", data) + chunk(b"IEND", b""))


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: draw_icon.py OUTPUT.png")
    with open(sys.argv[1], "wb") as out:
        out.write(encode_png(render()))


if __name__ == "__main__":
    main()
