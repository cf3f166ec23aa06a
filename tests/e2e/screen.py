"""Reading colours off a screenshot: where exactly-coloured pixels are."""

import subprocess


def load_rgb(path, crop=None):
    """(width, height, bytes) of the image, optionally cropped to (x, y, w, h)."""
    args = ["convert", path]
    if crop:
        args += ["-crop", "%dx%d+%d+%d" % (crop[2], crop[3], crop[0], crop[1]), "+repage"]
    data = subprocess.run(args + ["-depth", "8", "ppm:-"], capture_output=True, check=True).stdout
    # P6 header: magic, width, height, maxval, each separated by whitespace.
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        start = pos
        while not data[pos:pos + 1].isspace():
            pos += 1
        fields.append(data[start:pos])
    pos += 1
    return int(fields[1]), int(fields[2]), data[pos:]


def bounding_box(image, colour):
    """(left, top, right, bottom) of the pixels of exactly this '#rrggbb' colour, or None."""
    width, height, pixels = image
    wanted = bytes.fromhex(colour.lstrip("#"))
    top = bottom = left = right = None
    row_bytes = width * 3
    for y in range(height):
        row = pixels[y * row_bytes:(y + 1) * row_bytes]
        first = row.find(wanted)
        while first != -1 and first % 3 != 0:
            first = row.find(wanted, first + 1)
        if first == -1:
            continue
        last = row.rfind(wanted)
        while last != -1 and last % 3 != 0:
            last = row.rfind(wanted, 0, last + 2)
        top = y if top is None else top
        bottom = y
        left = first // 3 if left is None else min(left, first // 3)
        right = last // 3 if right is None else max(right, last // 3)
    return None if top is None else (left, top, right, bottom)
