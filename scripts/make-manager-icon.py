#!/usr/bin/env python3
"""Draws the storage manager's application icon: a framed picture (sky, sun,
hills) over a dark storage box, at 16, 32 and 48 pixels, written as a
32-bit ICO. Usage: make-manager-icon.py OUTPUT.ico"""
import math
import struct
import sys


def pixel(x, y, n):
    """The colour (r, g, b, a) at pixel centre x, y of an n x n icon."""
    u, v = (x + 0.5) / n, (y + 0.5) / n  # 0..1, v down
    # The storage box: a dark slate block behind the lower part.
    if 0.06 <= u <= 0.94 and 0.56 <= v <= 0.96:
        edge = u < 0.12 or u > 0.88 or v > 0.90
        return (40, 52, 72, 255) if edge else (62, 80, 110, 255)
    # The picture's frame.
    if 0.12 <= u <= 0.88 and 0.06 <= v <= 0.74:
        if u < 0.17 or u > 0.83 or v < 0.11 or v > 0.69:
            return (245, 245, 240, 255)
        # Sun.
        if math.hypot(u - 0.64, v - 0.26) < 0.08:
            return (255, 206, 60, 255)
        # Two hills.
        hill1 = 0.62 - 0.22 * math.exp(-((u - 0.36) / 0.16) ** 2)
        hill2 = 0.66 - 0.14 * math.exp(-((u - 0.70) / 0.14) ** 2)
        if v > hill1 or v > hill2:
            return (58, 150, 72, 255) if v > hill1 else (86, 176, 92, 255)
        # Sky, lighter towards the horizon.
        t = (v - 0.11) / 0.58
        return (int(90 + 100 * t), int(160 + 60 * t), 235, 255)
    return (0, 0, 0, 0)


def image(n):
    rows = []
    for y in range(n - 1, -1, -1):  # bottom-up
        rows.append(b"".join(struct.pack("4B", b, g, r, a) for (r, g, b, a) in (pixel(x, y, n) for x in range(n))))
    mask_row = (n + 31) // 32 * 4
    mask = bytearray()
    for y in range(n - 1, -1, -1):
        bits = bytearray(mask_row)
        for x in range(n):
            if pixel(x, y, n)[3] == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    header = struct.pack("<IiiHHIIiiII", 40, n, 2 * n, 1, 32, 0, n * n * 4 + len(mask), 0, 0, 0, 0)
    return header + b"".join(rows) + bytes(mask)


def main():
    sizes = [16, 32, 48]
    images = [image(n) for n in sizes]
    out = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for n, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", n, n, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(images)
    with open(sys.argv[1], "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
