#!/usr/bin/env python3
"""Draws the welcome launcher's art from simple shapes: the program icon (eight images)
and the dialog's 100 x 100 picture of a computer monitor showing a framed portrait.

    tools/launcher_art.py [OUT_DIR]      (default: launcher/art)

Writes PortrimWelcome.ico and monitor.bmp. Pure Python, no imaging package needed;
the output is deterministic, so a rerun leaves the committed files unchanged.
"""
import os
import struct
import sys

SAMPLES = 4  # supersampling per axis: edges get 16 coverage levels

# Dialog face colour: transparent and half-covered pixels of the picture carry it, so
# the picture also looks right where a control copies it without blending.
FACE = (240, 240, 240)

BEZEL = (46, 52, 64)
BEZEL_EDGE = (28, 32, 40)
SCREEN_TOP = (70, 140, 220)
SCREEN_BOTTOM = (24, 72, 150)
SKIN = (246, 214, 180)
HAIR = (92, 60, 40)
SHIRT = (236, 240, 246)
FRAME = (255, 210, 64)
STAND = (120, 128, 140)


def rounded_rect(x0, y0, x1, y1, r):
    def inside(x, y):
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside


def ellipse(cx, cy, rx, ry):
    return lambda x, y: ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1.0


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def both(a, b):
    return lambda x, y: a(x, y) and b(x, y)


def vertical_gradient(top, bottom, y0, y1):
    def colour(_x, y):
        t = min(max((y - y0) / (y1 - y0), 0.0), 1.0)
        return tuple(a + (b - a) * t for a, b in zip(top, bottom))
    return colour


def solid(c):
    return lambda _x, _y: c


def frame_corners(x0, y0, x1, y1, arm, width):
    """The four L-shaped corner marks of a crop frame."""
    parts = []
    for cx, dx in ((x0, 1), (x1, -1)):
        for cy, dy in ((y0, 1), (y1, -1)):
            hx = (cx, cx + dx * arm)
            vy = (cy, cy + dy * arm)
            parts.append(rect(min(hx), min(cy, cy + dy * width), max(hx), max(cy, cy + dy * width)))
            parts.append(rect(min(cx, cx + dx * width), min(vy), max(cx, cx + dx * width), max(vy)))
    return lambda x, y: any(p(x, y) for p in parts)


def monitor_scene():
    """Shapes in a 0..1 square, painted in order; each is (inside(x, y), colour(x, y))."""
    screen = rounded_rect(0.10, 0.11, 0.90, 0.67, 0.02)
    return [
        (rect(0.44, 0.72, 0.56, 0.85), solid(STAND)),
        (ellipse(0.50, 0.88, 0.24, 0.06), solid(STAND)),
        (rounded_rect(0.02, 0.04, 0.98, 0.75, 0.06), solid(BEZEL_EDGE)),
        (rounded_rect(0.04, 0.06, 0.96, 0.73, 0.05), solid(BEZEL)),
        (screen, vertical_gradient(SCREEN_TOP, SCREEN_BOTTOM, 0.11, 0.67)),
        (both(screen, ellipse(0.50, 0.70, 0.22, 0.16)), solid(SHIRT)),
        (ellipse(0.50, 0.33, 0.115, 0.135), solid(HAIR)),
        (ellipse(0.50, 0.37, 0.10, 0.12), solid(SKIN)),
        (frame_corners(0.30, 0.16, 0.70, 0.62, 0.09, 0.025), solid(FRAME)),
    ]


def render(size, scene):
    """Returns rows top to bottom of (r, g, b, a) floats, colour not premultiplied."""
    pixels = []
    n = SAMPLES * SAMPLES
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0.0, 0.0, 0.0]
            covered = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = (px + (sx + 0.5) / SAMPLES) / size
                    y = (py + (sy + 0.5) / SAMPLES) / size
                    colour = None
                    for inside, paint in scene:
                        if inside(x, y):
                            colour = paint(x, y)
                    if colour is not None:
                        covered += 1
                        for i in range(3):
                            acc[i] += colour[i]
            if covered:
                row.append((acc[0] / covered, acc[1] / covered, acc[2] / covered, covered / n))
            else:
                row.append((0.0, 0.0, 0.0, 0.0))
        pixels.append(row)
    return pixels


def to_byte(v):
    return max(0, min(255, int(round(v))))


def over_face(p):
    r, g, b, a = p
    return tuple(to_byte(c * a + f * (1 - a)) for c, f in zip((r, g, b), FACE))


def row_bytes(bits, width):
    return ((bits * width + 31) // 32) * 4


def and_mask(pixels, opaque):
    """1-bit mask rows bottom to top: 1 where the icon is transparent."""
    size = len(pixels)
    out = bytearray()
    for row in reversed(pixels):
        line = bytearray(row_bytes(1, size))
        for x, p in enumerate(row):
            if not opaque(p):
                line[x // 8] |= 0x80 >> (x % 8)
        out += line
    return bytes(out)


VGA16 = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128),
         (0, 128, 128), (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0),
         (255, 255, 0), (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255)]


def palette256():
    cube = [(r * 51, g * 51, b * 51) for r in range(6) for g in range(6) for b in range(6)]
    greys = [(v, v, v) for v in (8 + 6 * i for i in range(40))]
    return cube + greys


def nearest(palette, colour):
    return min(range(len(palette)),
               key=lambda i: sum((palette[i][k] - colour[k]) ** 2 for k in range(3)))


def info_header(size, bits, image_bytes, height=None, colours=0):
    return struct.pack('<IiiHHIIiiII', 40, size, height if height is not None else size,
                       1, bits, 0, image_bytes, 0, 0, colours, 0)


def indexed_icon_image(pixels, bits, palette):
    size = len(pixels)
    opaque = lambda p: p[3] >= 0.5
    stride = row_bytes(bits, size)
    xor = bytearray()
    for row in reversed(pixels):
        line = bytearray(stride)
        for x, p in enumerate(row):
            index = nearest(palette, tuple(to_byte(c) for c in p[:3])) if opaque(p) else 0
            if bits == 4:
                line[x // 2] |= index << (4 if x % 2 == 0 else 0)
            else:
                line[x] = index
        xor += line
    mask = and_mask(pixels, opaque)
    table = b''.join(struct.pack('<BBBB', b, g, r, 0) for r, g, b in palette)
    header = info_header(size, bits, len(xor) + len(mask), height=2 * size)
    return header + table + bytes(xor) + mask


def rgba_icon_image(pixels):
    size = len(pixels)
    xor = bytearray()
    for row in reversed(pixels):
        for r, g, b, a in row:
            xor += bytes((to_byte(b), to_byte(g), to_byte(r), to_byte(a * 255)))
    mask = and_mask(pixels, lambda p: p[3] > 0)
    return info_header(size, 32, len(xor) + len(mask), height=2 * size) + bytes(xor) + mask


# The program icon's images, in the order the icon group lists them.
ICON_IMAGES = [(32, 4), (16, 4), (48, 8), (32, 8), (16, 8), (48, 32), (32, 32), (16, 32)]


def icon_file(scene):
    rendered = {}
    images = []
    for size, bits in ICON_IMAGES:
        pixels = rendered.setdefault(size, render(size, scene))
        if bits == 4:
            data = indexed_icon_image(pixels, 4, VGA16)
        elif bits == 8:
            data = indexed_icon_image(pixels, 8, palette256())
        else:
            data = rgba_icon_image(pixels)
        images.append((size, bits, data))
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, bits, data in images:
        colours = 16 if bits == 4 else 0
        out += struct.pack('<BBBBHHII', size % 256, size % 256, colours, 0, 1, bits, len(data), offset)
        offset += len(data)
    return out + b''.join(data for _, _, data in images)


def picture_file(scene, size=100):
    """A bottom-up 32-bit BMP with straight alpha over the dialog's face colour."""
    pixels = render(size, scene)
    body = bytearray()
    for row in reversed(pixels):
        for p in row:
            r, g, b = over_face(p)
            body += bytes((b, g, r, to_byte(p[3] * 255)))
    header = info_header(size, 32, len(body))
    file_header = struct.pack('<2sIHHI', b'BM', 14 + len(header) + len(body), 0, 0, 14 + len(header))
    return file_header + header + bytes(body)


def drawings():
    scene = monitor_scene()
    return {'PortrimWelcome.ico': icon_file(scene), 'monitor.bmp': picture_file(scene)}


def main():
    default_dir = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'launcher', 'art')
    out_dir = sys.argv[1] if len(sys.argv) > 1 else default_dir
    os.makedirs(out_dir, exist_ok=True)
    for name, data in drawings().items():
        with open(os.path.join(out_dir, name), 'wb') as f:
            f.write(data)
    return 0


if __name__ == '__main__':
    sys.exit(main())
