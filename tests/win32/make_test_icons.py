#!/usr/bin/env python3
"""Writes the two 32x32, 32-bit BMP icons the icon-loading tests read from their own resources.

    python3 make_test_icons.py OUT_DIR

own_alpha.ico   quadrants red/255, green/128, blue/64, (10,20,30)/0 with an all-opaque mask:
                the icon's own alpha must win over the mask.
mask_alpha.ico  colour (200,100,50) with alpha 0 everywhere; the mask leaves the left half
                opaque and the right half transparent: alpha must come from the mask.
"""

import struct
import sys
from pathlib import Path

SIZE = 32


def ico(pixel, masked):
    """pixel(x, y) -> (r, g, b, a) with y from the top; masked(x, y) -> True for transparent."""
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = bytearray()
    for y in reversed(range(SIZE)):  # bottom-up rows
        for x in range(SIZE):
            r, g, b, a = pixel(x, y)
            colour += bytes((b, g, r, a))
    mask = bytearray()
    for y in reversed(range(SIZE)):
        bits = 0
        for x in range(SIZE):
            bits = (bits << 1) | (1 if masked(x, y) else 0)
        mask += struct.pack(">I", bits)  # 32 pixels: one 4-byte row
    image = header + colour + mask
    directory = struct.pack("<HHH", 0, 1, 1) + struct.pack(
        "<BBBBHHII", SIZE, SIZE, 0, 0, 1, 32, len(image), 6 + 16)
    return directory + image


def own_alpha(x, y):
    left, top = x < SIZE // 2, y < SIZE // 2
    if top and left:
        return (255, 0, 0, 255)
    if top:
        return (0, 255, 0, 128)
    if left:
        return (0, 0, 255, 64)
    return (10, 20, 30, 0)


def main(argv):
    out = Path(argv[1])
    out.mkdir(parents=True, exist_ok=True)
    (out / "own_alpha.ico").write_bytes(ico(own_alpha, lambda x, y: False))
    (out / "mask_alpha.ico").write_bytes(
        ico(lambda x, y: (200, 100, 50, 0), lambda x, y: x >= SIZE // 2))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
