#!/usr/bin/env python3
"""Renders the Brekwell logo and the vdrs application icons.

Every image is drawn from the geometry below with signed distance fields, so the
output is the same on every machine and needs nothing beyond the standard library.

    python3 render_artwork.py [--check | --contrast] [OUTPUT_DIR]

OUTPUT_DIR defaults to the folder of this script; the files land at the paths the
resource list, the Windows resource script and the install rules expect. With --check
nothing is written: the script fails if a file there differs from what it would render.
With --contrast it reads the logo there and prints how far each of its letters stands out
from its surround on light and dark window colours; it fails if one would not read.
"""

import argparse
import math
import os
import struct
import sys
import zlib


class Canvas:
    """A straight-alpha RGBA image with float channels in 0..1."""

    def __init__(self, width, height):
        self.width = width
        self.height = height
        self.pixels = [(0.0, 0.0, 0.0, 0.0)] * (width * height)

    def fill(self, sdf, bbox, colour):
        """Paints the area where sdf < 0 with colour (a tuple or a function of x, y).

        Coverage comes from the distance of the pixel centre to the edge, which gives
        one pixel of anti-aliasing without supersampling.
        """
        x0, y0, x1, y1 = bbox
        x0 = max(0, int(math.floor(x0)) - 1)
        y0 = max(0, int(math.floor(y0)) - 1)
        x1 = min(self.width, int(math.ceil(x1)) + 1)
        y1 = min(self.height, int(math.ceil(y1)) + 1)
        for y in range(y0, y1):
            for x in range(x0, x1):
                px = x + 0.5
                py = y + 0.5
                coverage = min(1.0, max(0.0, 0.5 - sdf(px, py)))
                if coverage <= 0.0:
                    continue
                r, g, b, a = colour(px, py) if callable(colour) else colour
                self._blend(x, y, r, g, b, a * coverage)

    def _blend(self, x, y, r, g, b, a):
        i = y * self.width + x
        dr, dg, db, da = self.pixels[i]
        out_a = a + da * (1.0 - a)
        if out_a <= 0.0:
            return
        keep = da * (1.0 - a)
        self.pixels[i] = (
            (r * a + dr * keep) / out_a,
            (g * a + dg * keep) / out_a,
            (b * a + db * keep) / out_a,
            out_a,
        )

    def rgba_bytes(self, x, y):
        return tuple(int(round(c * 255.0)) for c in self.pixels[y * self.width + x])

    def png(self):
        """The image as an 8-bit RGBA PNG (colour type 6, no interlace)."""
        raw = bytearray()
        for y in range(self.height):
            raw.append(0)
            for x in range(self.width):
                raw.extend(self.rgba_bytes(x, y))

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 6, 0, 0, 0)
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
                + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))

    def ico(self):
        """A Windows icon with this one image as a 32 bpp device-independent bitmap."""
        xor = bytearray()
        mask = bytearray()
        mask_stride = ((self.width + 31) // 32) * 4
        for y in reversed(range(self.height)):
            row_mask = bytearray(mask_stride)
            for x in range(self.width):
                r, g, b, a = self.rgba_bytes(x, y)
                xor.extend((b, g, r, a))
                if a == 0:
                    row_mask[x // 8] |= 0x80 >> (x % 8)
            mask.extend(row_mask)
        bitmap = struct.pack("<IiiHHIIiiII", 40, self.width, self.height * 2, 1, 32, 0,
                             len(xor) + len(mask), 0, 0, 0, 0) + xor + mask
        directory = struct.pack("<HHH", 0, 1, 1)
        entry = struct.pack("<BBBBHHII", self.width % 256, self.height % 256, 0, 0, 1, 32,
                            len(bitmap), 6 + 16)
        return directory + entry + bitmap


def segment_distance(px, py, ax, ay, bx, by):
    dx = bx - ax
    dy = by - ay
    length2 = dx * dx + dy * dy
    t = 0.0 if length2 == 0.0 else max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / length2))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


class Strokes:
    """Round-capped polylines of one width, united into one shape."""

    def __init__(self, width):
        self.radius = width / 2.0
        self.segments = []

    def polyline(self, points):
        for a, b in zip(points, points[1:]):
            self.segments.append((a[0], a[1], b[0], b[1]))
        return self

    def arc(self, cx, cy, r, start_deg, end_deg, steps=24):
        """An arc in y-down coordinates, angles counter-clockwise as seen on screen."""
        points = []
        for i in range(steps + 1):
            angle = math.radians(start_deg + (end_deg - start_deg) * i / steps)
            points.append((cx + r * math.cos(angle), cy - r * math.sin(angle)))
        return self.polyline(points)

    def sdf(self, px, py):
        return min(segment_distance(px, py, *s) for s in self.segments) - self.radius

    def bbox(self):
        xs = [v for s in self.segments for v in (s[0], s[2])]
        ys = [v for s in self.segments for v in (s[1], s[3])]
        r = self.radius
        return (min(xs) - r, min(ys) - r, max(xs) + r, max(ys) + r)

    def paint(self, canvas, colour):
        canvas.fill(self.sdf, self.bbox(), colour)


def rounded_rect_sdf(x0, y0, x1, y1, radius):
    cx = (x0 + x1) / 2.0
    cy = (y0 + y1) / 2.0
    hx = (x1 - x0) / 2.0 - radius
    hy = (y1 - y0) / 2.0 - radius

    def sdf(px, py):
        qx = abs(px - cx) - hx
        qy = abs(py - cy) - hy
        outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
        return outside + min(max(qx, qy), 0.0) - radius

    return sdf


def polygon_sdf(points):
    edges = list(zip(points, points[1:] + points[:1]))

    def sdf(px, py):
        distance = min(segment_distance(px, py, a[0], a[1], b[0], b[1]) for a, b in edges)
        inside = False
        for (ax, ay), (bx, by) in edges:
            if (ay > py) != (by > py) and px < ax + (py - ay) * (bx - ax) / (by - ay):
                inside = not inside
        return -distance if inside else distance

    return sdf


def vertical_gradient(y_top, top, y_bottom, bottom):
    def colour(_px, py):
        t = min(1.0, max(0.0, (py - y_top) / (y_bottom - y_top)))
        return tuple(a + (b - a) * t for a, b in zip(top, bottom))

    return colour


def rgb(hex_colour, alpha=1.0):
    value = int(hex_colour.lstrip("#"), 16)
    return ((value >> 16) / 255.0, ((value >> 8) & 0xFF) / 255.0, (value & 0xFF) / 255.0, alpha)


BLUE_TOP = "#2f80d1"
BLUE_BOTTOM = "#16457e"
INK_DARK = "#263238"
INK_BLUE = "#1f6fc0"

# --- The company logo: a wave emblem and the word "Brekwell" -------------------------------

LOGO_FILE = os.path.join("images", "brekwelllogo.png")
LOGO_WIDTH = 320
LOGO_HEIGHT = 73
STROKE = 7.0
R = STROKE / 2.0
BASELINE = 55.0
CAP = 40.0
X_HEIGHT = 28.0
LETTER_GAP = 7.0
RIM = 2.5
RIM_COLOUR = "#ffffff"


def glyph(letter, ox):
    """The letter's strokes with its left ink edge at ox; returns (strokes, ink width)."""

    def p(x, y_up):
        return (ox + x, BASELINE - y_up)

    top = CAP - R
    xh = X_HEIGHT - R
    s = Strokes(STROKE)
    if letter == "B":
        mid = 20.0
        upper_r = (top - mid) / 2.0
        lower_r = (mid - R) / 2.0
        s.polyline([p(R, R), p(R, top)])
        s.polyline([p(R, top), p(13.0, top)])
        s.arc(*p(13.0, top - upper_r), upper_r, 90, -90)
        s.polyline([p(R, mid), p(14.5, mid)])
        s.arc(*p(14.5, mid - lower_r), lower_r, 90, -90)
        s.polyline([p(14.5, R), p(R, R)])
        return s, 14.5 + lower_r + R
    if letter == "r":
        s.polyline([p(R, R), p(R, xh)])
        s.arc(*p(13.5, xh - 10.0), 10.0, 180, 50)
        return s, 13.5 + 10.0 * math.cos(math.radians(50)) + R
    if letter == "e":
        radius = X_HEIGHT / 2.0 - R
        cx = R + radius
        cy = X_HEIGHT / 2.0
        s.polyline([p(R, cy), p(cx + radius, cy)])
        s.arc(*p(cx, cy), radius, 0, 318, steps=48)
        return s, 2.0 * (R + radius)
    if letter == "k":
        s.polyline([p(R, R), p(R, top)])
        s.polyline([p(20.5, xh), p(R + 1.0, 11.0)])
        s.polyline([p(10.0, 15.5), p(21.0, R)])
        return s, 21.0 + R
    if letter == "w":
        s.polyline([p(R, xh), p(10.0, R), p(17.0, 19.0), p(24.0, R), p(30.5, xh)])
        return s, 30.5 + R
    if letter == "l":
        s.polyline([p(R, R), p(R, top)])
        return s, STROKE
    raise ValueError(letter)


def wave(x0, x1, y, amplitude, period):
    points = []
    steps = 40
    for i in range(steps + 1):
        x = x0 + (x1 - x0) * i / steps
        points.append((x, y - amplitude * math.sin(2.0 * math.pi * (x - x0) / period)))
    return points


def word():
    """The letters of "Brekwell" in place: (letter, strokes, ink colour) each."""
    letters = []
    x = 84.0
    for i, letter in enumerate("Brekwell"):
        strokes, width = glyph(letter, x)
        letters.append((letter, strokes, INK_DARK if i < 4 else INK_BLUE))
        x += width + LETTER_GAP
    return letters


def render_logo():
    canvas = Canvas(LOGO_WIDTH, LOGO_HEIGHT)
    emblem = (4.0, 4.0, 69.0, 69.0)
    canvas.fill(rounded_rect_sdf(*emblem, 14.0), emblem,
                vertical_gradient(emblem[1], rgb(BLUE_TOP), emblem[3], rgb(BLUE_BOTTOM)))
    for y, alpha in ((24.0, 1.0), (37.0, 0.8), (50.0, 0.6)):
        Strokes(5.0).polyline(wave(16.0, 57.0, y, 4.0, 27.0)).paint(canvas, rgb("#ffffff", alpha))

    # Dark ink alone vanishes into a dark window; on its light rim each letter reads on any
    # window colour, and on a light window the rim melts into the background.
    letters = word()
    for _letter, strokes, _ink in letters:
        x0, y0, x1, y1 = strokes.bbox()
        canvas.fill(lambda px, py, s=strokes: s.sdf(px, py) - RIM,
                    (x0 - RIM, y0 - RIM, x1 + RIM, y1 + RIM), rgb(RIM_COLOUR))
    for _letter, strokes, ink in letters:
        strokes.paint(canvas, rgb(ink))
    return canvas


# --- How the logo's letters stand out on the windows of light and dark desktop themes -------

WINDOW_COLOURS = {
    "white": "#ffffff",
    "light grey": "#efefef",
    "dark grey": "#31363b",
    "black": "#000000",
}
# WCAG's minimum for body text; a logo is exempt, but ours should read as well as text.
MINIMUM_CONTRAST = 4.5


def luminance(r, g, b):
    """WCAG relative luminance of a colour with channels in 0..1."""

    def linear(c):
        return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4

    return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b)


def contrast(l1, l2):
    return (max(l1, l2) + 0.05) / (min(l1, l2) + 0.05)


def letter_contrasts(canvas, window):
    """Per letter: the contrast of its ink against the ring of pixels just around it.

    The canvas is laid over the window colour as the dialog shows it; the ink is every pixel
    wholly inside the letter, the ring every pixel between half a pixel and two pixels outside.
    """
    wr, wg, wb, _ = rgb(window)

    def seen(x, y):
        r, g, b, a = canvas.pixels[y * canvas.width + x]
        return luminance(r * a + wr * (1.0 - a), g * a + wg * (1.0 - a), b * a + wb * (1.0 - a))

    result = []
    for letter, strokes, _ink in word():
        x0, y0, x1, y1 = (int(v) for v in strokes.bbox())
        ink = []
        ring = []
        for y in range(max(0, y0 - 3), min(canvas.height, y1 + 4)):
            for x in range(max(0, x0 - 3), min(canvas.width, x1 + 4)):
                distance = strokes.sdf(x + 0.5, y + 0.5)
                if distance <= -0.5:
                    ink.append(seen(x, y))
                elif 0.5 <= distance <= 2.0:
                    ring.append(seen(x, y))
        result.append((letter, contrast(sum(ink) / len(ink), sum(ring) / len(ring))))
    return result


def faint_letters(canvas):
    """Prints the contrast of every letter on every window colour; returns those too faint."""
    faint = []
    for name, window in WINDOW_COLOURS.items():
        ratios = letter_contrasts(canvas, window)
        print(f"{name:>10} {window}: "
              + " ".join(f"{letter} {ratio:5.2f}" for letter, ratio in ratios))
        faint.extend(f"{letter} on {name} ({ratio:.2f}:1)"
                     for letter, ratio in ratios if ratio < MINIMUM_CONTRAST)
    return faint


# --- The application icon: a rate graph on a rounded square, in a 128 unit box -------------

ICON_BOX = (8.0, 8.0, 120.0, 120.0)
ICON_RADIUS = 24.0
ICON_BASELINE = 100.0
ICON_CURVE = [(24.0, 88.0), (40.0, 70.0), (54.0, 78.0), (70.0, 48.0), (86.0, 60.0), (104.0, 34.0)]
ICON_AREA = [(24.0, ICON_BASELINE)] + ICON_CURVE + [(104.0, ICON_BASELINE)]


def render_icon(size):
    k = size / 128.0
    canvas = Canvas(size, size)
    box = tuple(v * k for v in ICON_BOX)
    canvas.fill(rounded_rect_sdf(*box, ICON_RADIUS * k), box,
                vertical_gradient(box[1], rgb(BLUE_TOP), box[3], rgb(BLUE_BOTTOM)))
    area = [(x * k, y * k) for x, y in ICON_AREA]
    canvas.fill(polygon_sdf(area), (24.0 * k, 34.0 * k, 104.0 * k, ICON_BASELINE * k),
                rgb("#ffffff", 0.35))
    Strokes(4.0 * k).polyline([(24.0 * k, ICON_BASELINE * k), (104.0 * k, ICON_BASELINE * k)]) \
        .paint(canvas, rgb("#ffffff", 0.7))
    Strokes(7.0 * k).polyline([(x * k, y * k) for x, y in ICON_CURVE]).paint(canvas, rgb("#ffffff"))
    return canvas


def icon_svg():
    def points(pts):
        return " ".join(f"{x:g},{y:g}" for x, y in pts)

    x0, y0, x1, y1 = ICON_BOX
    return f"""<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="128" height="128" viewBox="0 0 128 128">
  <defs>
    <linearGradient id="face" gradientUnits="userSpaceOnUse"
                    x1="0" y1="{y0:g}" x2="0" y2="{y1:g}">
      <stop offset="0" stop-color="{BLUE_TOP}"/>
      <stop offset="1" stop-color="{BLUE_BOTTOM}"/>
    </linearGradient>
  </defs>
  <rect x="{x0:g}" y="{y0:g}" width="{x1 - x0:g}" height="{y1 - y0:g}" rx="{ICON_RADIUS:g}"
        fill="url(#face)"/>
  <polygon points="{points(ICON_AREA)}" fill="#ffffff" fill-opacity="0.35"/>
  <line x1="24" y1="{ICON_BASELINE:g}" x2="104" y2="{ICON_BASELINE:g}"
        stroke="#ffffff" stroke-opacity="0.7" stroke-width="4" stroke-linecap="round"/>
  <polyline points="{points(ICON_CURVE)}" fill="none"
            stroke="#ffffff" stroke-width="7" stroke-linecap="round" stroke-linejoin="round"/>
</svg>
"""


def artwork():
    """Every file this script makes, by its path relative to the output folder."""
    files = {
        LOGO_FILE: render_logo().png(),
        "vdrs.ico": render_icon(32).ico(),
        os.path.join("icons", "scalable", "vdrs.svg"): icon_svg().encode("utf-8"),
    }
    for size in (32, 48, 128):
        files[os.path.join("icons", f"{size}x{size}", "vdrs.png")] = render_icon(size).png()
    return files


def png_content(data):
    """A PNG's header and decompressed image data, which do not depend on the zlib version."""
    header = b""
    compressed = b""
    pos = 8
    while pos + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = body
        elif kind == b"IDAT":
            compressed += body
        pos += 12 + length
    try:
        return header, zlib.decompress(compressed)
    except zlib.error:
        return header, None


def canvas_from_png(data):
    """The image of a PNG as this script writes it (8-bit RGBA, rows unfiltered), else None."""
    header, raw = png_content(data)
    if len(header) != 13 or raw is None:
        return None
    width, height, depth, colour_type, _, _, interlace = struct.unpack(">IIBBBBB", header)
    stride = 1 + 4 * width
    if depth != 8 or colour_type != 6 or interlace != 0 or len(raw) != stride * height:
        return None
    canvas = Canvas(width, height)
    for y in range(height):
        row = raw[y * stride:(y + 1) * stride]
        if row[0] != 0:
            return None
        for x in range(width):
            canvas.pixels[y * width + x] = tuple(v / 255.0 for v in row[1 + 4 * x:5 + 4 * x])
    return canvas


def same_artwork(name, expected, actual):
    if name.endswith(".png"):
        return png_content(expected) == png_content(actual)
    return expected == actual


def main():
    parser = argparse.ArgumentParser(description="Render the logo and the application icons.")
    mode = parser.add_mutually_exclusive_group()
    mode.add_argument("--check", action="store_true",
                      help="compare with the files in OUTPUT_DIR instead of writing them")
    mode.add_argument("--contrast", action="store_true",
                      help="measure how the logo's letters stand out on light and dark windows")
    parser.add_argument("output_dir", nargs="?",
                        default=os.path.dirname(os.path.abspath(__file__)))
    args = parser.parse_args()

    if args.contrast:
        path = os.path.join(args.output_dir, LOGO_FILE)
        try:
            with open(path, "rb") as f:
                logo = canvas_from_png(f.read())
        except OSError as error:
            print(f"cannot read the logo: {error}", file=sys.stderr)
            return 1
        if logo is None or (logo.width, logo.height) != (LOGO_WIDTH, LOGO_HEIGHT):
            print(f"{path} is not the logo as this script renders it", file=sys.stderr)
            return 1
        faint = faint_letters(logo)
        if faint:
            print(f"below {MINIMUM_CONTRAST}:1: " + ", ".join(faint), file=sys.stderr)
            return 1
        return 0

    stale = []
    for name, data in sorted(artwork().items()):
        path = os.path.join(args.output_dir, name)
        if args.check:
            try:
                with open(path, "rb") as f:
                    if not same_artwork(name, data, f.read()):
                        stale.append(name)
            except OSError:
                stale.append(name)
        else:
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
    if stale:
        print("not as rendered: " + ", ".join(stale), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
