"""A tiny RGBA canvas and PNG writer for the resource generators.

Everything here is deterministic: the same drawing calls give the same bytes.
"""

import struct
import zlib

# Fixed so that the committed images can be reproduced byte for byte.
ZLIB_LEVEL = 9

TRANSPARENT = (0, 0, 0, 0)


def hex_colour(text, alpha=255):
    """'#rrggbb' -> (r, g, b, a)."""
    text = text.lstrip("#")
    return (int(text[0:2], 16), int(text[2:4], 16), int(text[4:6], 16), alpha)


class Image:
    """A width x height RGBA picture, row-major, starting fully transparent."""

    def __init__(self, width, height):
        self.width = width
        self.height = height
        self.pixels = [TRANSPARENT] * (width * height)

    def inside(self, x, y):
        return 0 <= x < self.width and 0 <= y < self.height

    def put(self, x, y, colour):
        """Sets one pixel; points outside the picture are ignored."""
        if self.inside(x, y):
            self.pixels[y * self.width + x] = colour

    def fill_rect(self, x, y, w, h, colour):
        for yy in range(y, y + h):
            for xx in range(x, x + w):
                self.put(xx, yy, colour)

    def draw_art(self, x, y, rows, palette):
        """Draws character art: each character names a palette colour, '.' is
        left untouched."""
        for yy, row in enumerate(rows):
            for xx, char in enumerate(row):
                if char != ".":
                    self.put(x + xx, y + yy, palette[char])


def png_bytes(image):
    """Encodes an Image as an 8-bit RGBA PNG (filter 0 on every row)."""
    raw = bytearray()
    for y in range(image.height):
        raw.append(0)
        row = image.pixels[y * image.width:(y + 1) * image.width]
        for r, g, b, a in row:
            raw += bytes((r, g, b, a))

    def chunk(kind, payload):
        body = kind + payload
        return struct.pack(">I", len(payload)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", image.width, image.height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(bytes(raw), ZLIB_LEVEL))
            + chunk(b"IEND", b""))


def write_png(path, image):
    with open(path, "wb") as out:
        out.write(png_bytes(image))
