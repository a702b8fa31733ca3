#!/usr/bin/env python3
"""Packs PNG images into one Windows icon file, each kept as a 32-bit PNG.

Usage: pack_icon.py OUT.ico IMAGE.png...
The images go in in the order given; each must be a square 8-bit RGBA PNG of
at most 256 pixels.
"""
import struct
import sys

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
RGBA = 6


def png_size(path, data):
    # IHDR is always the first chunk: length, type, width, height, depth, colour type.
    if not data.startswith(PNG_SIGNATURE) or data[12:16] != b"IHDR":
        sys.exit(f"pack_icon: {path} is not a PNG image")
    width, height, depth, colour = struct.unpack(">IIBB", data[16:26])
    if width != height or not 1 <= width <= 256:
        sys.exit(f"pack_icon: {path} is {width}x{height}, not a square of at most 256 pixels")
    if depth != 8 or colour != RGBA:
        sys.exit(f"pack_icon: {path} is not 32-bit RGBA (depth {depth}, colour type {colour})")
    return width


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    out, paths = sys.argv[1], sys.argv[2:]
    images = []
    for path in paths:
        with open(path, "rb") as file:
            data = file.read()
        images.append((png_size(path, data), data))
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    entries, bodies = b"", b""
    for size, data in images:
        # A size of 256 is written as 0: the field is one byte.
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        bodies += data
        offset += len(data)
    with open(out, "wb") as file:
        file.write(header + entries + bodies)


if __name__ == "__main__":
    main()
