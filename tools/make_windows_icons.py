#!/usr/bin/env python3
"""Makes the Windows icons from the start page's icon (offline/icon.png, 8-bit PNG).

    python3 tools/make_windows_icons.py offline/icon.png OUT_DIR

writes, for the executable's icon group and for packaging:
    OUT_DIR/app.ico                six 32-bit PNG images: 16, 24, 32, 48, 64, 256 pixels
    OUT_DIR/icons/32x32.png
    OUT_DIR/icons/128x128.png
    OUT_DIR/icons/128x128@2x.png   256 x 256
    OUT_DIR/icons/icon.ico         the same as app.ico

Standard library only. Smaller sizes average the source pixels each target pixel covers (with
premultiplied alpha, so transparent pixels lend no colour); larger ones interpolate bilinearly.
"""

import struct
import sys
import zlib
from pathlib import Path

ICO_SIZES = (16, 24, 32, 48, 64, 256)
PACKAGING = (("32x32.png", 32), ("128x128.png", 128), ("128x128@2x.png", 256))


def read_png(data):
    """Returns (width, height, rows of RGBA bytes) for a non-interlaced 8-bit PNG."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG file")
    pos, idat, palette, trns = 8, b"", None, None
    width = height = colour = 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or interlace != 0 or colour not in (0, 2, 3, 4, 6):
                raise ValueError("only 8-bit, non-interlaced PNG images are supported")
        elif kind == b"PLTE":
            palette = body
        elif kind == b"tRNS":
            trns = body
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colour]
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous, offset = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[offset], bytearray(raw[offset + 1:offset + 1 + stride])
        offset += 1 + stride
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                best = left if pa <= pb and pa <= pc else (up if pb <= pc else corner)
                line[i] = (line[i] + best) & 0xFF
        previous = line
        rgba = bytearray()
        for x in range(width):
            px = line[x * channels:(x + 1) * channels]
            if colour == 6:
                rgba += px
            elif colour == 2:
                rgba += px + b"\xff"
            elif colour == 0:
                rgba += bytes((px[0], px[0], px[0], 255))
            elif colour == 4:
                rgba += bytes((px[0], px[0], px[0], px[1]))
            else:
                index = px[0]
                alpha = trns[index] if trns and index < len(trns) else 255
                rgba += palette[index * 3:index * 3 + 3] + bytes((alpha,))
        rows.append(rgba)
    return width, height, rows


def premultiplied(width, height, rows):
    pixels = []
    for row in rows:
        line = []
        for x in range(width):
            r, g, b, a = row[x * 4:x * 4 + 4]
            line.append((r * a / 255.0, g * a / 255.0, b * a / 255.0, float(a)))
        pixels.append(line)
    return pixels


def resample(width, height, rows, size):
    """Square RGBA image of size x size pixels, as rows of bytes."""
    src = premultiplied(width, height, rows)
    out = []
    for ty in range(size):
        line = bytearray()
        for tx in range(size):
            if size <= width:
                x0, x1 = tx * width / size, (tx + 1) * width / size
                y0, y1 = ty * height / size, (ty + 1) * height / size
                acc, area = [0.0, 0.0, 0.0, 0.0], 0.0
                sy = int(y0)
                while sy < y1 and sy < height:
                    wy = min(y1, sy + 1) - max(y0, sy)
                    sx = int(x0)
                    while sx < x1 and sx < width:
                        w = wy * (min(x1, sx + 1) - max(x0, sx))
                        p = src[sy][sx]
                        for c in range(4):
                            acc[c] += p[c] * w
                        area += w
                        sx += 1
                    sy += 1
                px = [v / area for v in acc]
            else:
                fx = max(0.0, min(width - 1.0, (tx + 0.5) * width / size - 0.5))
                fy = max(0.0, min(height - 1.0, (ty + 0.5) * height / size - 0.5))
                ix, iy = int(fx), int(fy)
                jx, jy = min(ix + 1, width - 1), min(iy + 1, height - 1)
                dx, dy = fx - ix, fy - iy
                px = []
                for c in range(4):
                    top = src[iy][ix][c] * (1 - dx) + src[iy][jx][c] * dx
                    bottom = src[jy][ix][c] * (1 - dx) + src[jy][jx][c] * dx
                    px.append(top * (1 - dy) + bottom * dy)
            alpha = px[3]
            if alpha <= 0:
                line += b"\0\0\0\0"
            else:
                line += bytes(min(255, round(px[c] * 255.0 / alpha)) for c in range(3))
                line.append(min(255, round(alpha)))
        out.append(bytes(line))
    return out


def write_png(size, rows):
    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))
    raw = b"".join(b"\0" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def write_ico(images):
    """images: list of (size, png bytes). Every entry 32 bits per pixel, stored as PNG."""
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries, blobs = b"", b""
    for size, png in images:
        edge = 0 if size >= 256 else size
        entries += struct.pack("<BBBBHHII", edge, edge, 0, 0, 1, 32, len(png), offset)
        offset += len(png)
        blobs += png
    return header + entries + blobs


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    source, out_dir = Path(argv[1]), Path(argv[2])
    width, height, rows = read_png(source.read_bytes())
    pngs = {size: write_png(size, resample(width, height, rows, size))
            for size in sorted(set(ICO_SIZES) | {s for _, s in PACKAGING} | {128})}
    ico = write_ico([(size, pngs[size]) for size in ICO_SIZES])
    (out_dir / "icons").mkdir(parents=True, exist_ok=True)
    (out_dir / "app.ico").write_bytes(ico)
    (out_dir / "icons" / "icon.ico").write_bytes(ico)
    for name, size in PACKAGING:
        (out_dir / "icons" / name).write_bytes(pngs[size])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
