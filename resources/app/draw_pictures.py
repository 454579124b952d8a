#!/usr/bin/env python3
"""Draws the button pictures and the program icon as PNG files.

Run from anywhere: python3 resources/app/draw_pictures.py
The outputs are committed; the build only embeds them.
"""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def write_png(path, width, height, pixels, alpha):
    """pixels: rows of (r, g, b) or (r, g, b, a) tuples."""
    raw = bytearray()
    for row in pixels:
        raw.append(0)
        for px in row:
            raw.extend(px[:4] if alpha else px[:3])
    color_type = 6 if alpha else 2

    def chunk(tag, data):
        body = tag + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, color_type, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def lerp(a, b, t):
    return tuple(round(x + (y - x) * t) for x, y in zip(a, b))


def ramp(stops, row):
    """stops: sorted (row, colour); colour at `row`, linear between stops."""
    if row <= stops[0][0]:
        return stops[0][1]
    for (r0, c0), (r1, c1) in zip(stops, stops[1:]):
        if r0 <= row <= r1:
            return lerp(c0, c1, (row - r0) / (r1 - r0)) if r1 > r0 else c1
    return stops[-1][1]


W, H = 75, 21
FRAME_TOP_BOTTOM = (0, 60, 116)
FRAME_SIDES = (67, 111, 151)
CORNER = (207, 209, 200)


def button(face_of_row, column_override=None):
    pixels = []
    for y in range(H):
        row = []
        for x in range(W):
            corner = x in (0, W - 1) and y in (0, H - 1)
            if corner:
                row.append(CORNER)
            elif y in (0, H - 1):
                row.append(FRAME_TOP_BOTTOM)
            elif x in (0, W - 1):
                row.append(FRAME_SIDES)
            elif column_override and column_override(x, y):
                row.append(column_override(x, y))
            else:
                row.append(face_of_row(y))
        pixels.append(row)
    return pixels


def up_face(y):
    if y <= 16:
        return ramp([(1, (255, 255, 255)), (6, (246, 246, 243)), (16, (240, 240, 234))], y)
    return {17: (236, 235, 230), 18: (226, 223, 214), 19: (214, 208, 197)}[y]


def down_face(y):
    fixed = {1: (209, 204, 193), 2: (220, 216, 207), 17: (226, 226, 218), 18: (234, 233, 227), 19: (242, 241, 238)}
    if y in fixed:
        return fixed[y]
    return ramp([(3, (229, 228, 221)), (16, (224, 224, 215))], y)


def hot_face(y):
    fixed = {1: (255, 243, 206), 2: (255, 219, 140), 17: (239, 235, 231), 18: (255, 178, 49), 19: (231, 150, 0)}
    if y in fixed:
        return fixed[y]
    return ramp([(3, (255, 255, 255)), (9, (247, 247, 247)), (16, (247, 243, 239))], y)


def hot_sides(x, y):
    # The warm inner frame down both sides, between the two yellow top rows
    # and the two orange bottom rows.
    if x in (1, W - 2) and 3 <= y <= 17:
        return ramp([(3, (255, 225, 135)), (17, (255, 187, 38))], y)
    return None


def icon(size):
    """A white page with a folded top-right corner bearing a grey eighth note."""
    ss = 4  # supersampling per axis
    n = size * ss
    s = n / 48.0  # drawn on a 48-unit grid

    page_l, page_r, page_t, page_b = 8 * s, 40 * s, 3 * s, 45 * s
    fold = 10 * s

    def in_page(px, py):
        if not (page_l <= px < page_r and page_t <= py < page_b):
            return False
        return (px - (page_r - fold)) + (page_t + fold - py) <= fold or px < page_r - fold or py > page_t + fold

    def in_fold(px, py):
        # the turned-down triangle of the corner
        return page_r - fold <= px < page_r and page_t <= py < page_t + fold and (px - (page_r - fold)) <= (py - page_t)

    def on_page_edge(px, py):
        e = 1.0 * s
        inside = in_page(px, py)
        if not inside:
            return False
        return not (in_page(px - e, py) and in_page(px + e, py) and in_page(px, py - e) and in_page(px, py + e))

    # eighth note: an inclined head, a stem and a flag
    hx, hy, ha, hb = 20 * s, 34 * s, 6.0 * s, 4.2 * s
    tilt = math.radians(-25)
    stem_l, stem_r, stem_t = 24.6 * s, 27.0 * s, 12 * s

    def in_head(px, py):
        dx, dy = px - hx, py - hy
        u = dx * math.cos(tilt) + dy * math.sin(tilt)
        v = -dx * math.sin(tilt) + dy * math.cos(tilt)
        return (u / ha) ** 2 + (v / hb) ** 2 <= 1.0

    def in_stem(px, py):
        return stem_l <= px < stem_r and stem_t <= py < hy - 1 * s

    def in_flag(px, py):
        # a curved band falling from the top of the stem to the right
        if not (stem_r - 0.5 * s <= px < 34 * s and stem_t <= py < 27 * s):
            return False
        t = (px - stem_r) / (34 * s - stem_r)
        centre = stem_t + 3 * s + t * t * 9 * s + t * 2 * s
        return abs(py - centre) <= (3.2 - 1.8 * t) * s

    def note_colour(px, py):
        # glossy grey: light towards the top left, dark towards the bottom right
        g = (px + py) / (2 * n)
        base = lerp((170, 170, 175), (70, 70, 78), min(1.0, max(0.0, (g - 0.25) * 2.2)))
        dx, dy = px - (hx - 2 * s), py - (hy - 1.8 * s)
        if dx * dx + dy * dy < (1.8 * s) ** 2:
            base = lerp(base, (245, 245, 250), 0.7)
        return base

    acc = [[[0, 0, 0, 0] for _ in range(size)] for _ in range(size)]
    for j in range(n):
        py = j + 0.5
        for i in range(n):
            px = i + 0.5
            c = None
            if in_head(px, py) or in_stem(px, py) or in_flag(px, py):
                c = note_colour(px, py) + (255,)
            elif in_fold(px, py):
                c = (205, 208, 214, 255) if (px - (page_r - fold)) < (py - page_t) - s else (120, 124, 132, 255)
            elif on_page_edge(px, py):
                c = (120, 124, 132, 255)
            elif in_page(px, py):
                c = (255, 255, 255, 255)
            if c:
                a = acc[j // ss][i // ss]
                a[0] += c[0] * c[3]
                a[1] += c[1] * c[3]
                a[2] += c[2] * c[3]
                a[3] += c[3]
    out = []
    for row in acc:
        r = []
        for a0, a1, a2, a3 in row:
            if a3 == 0:
                r.append((0, 0, 0, 0))
            else:
                r.append((round(a0 / a3), round(a1 / a3), round(a2 / a3), round(a3 / (ss * ss))))
        out.append(r)
    return out


SVG = """<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="48" height="48" viewBox="0 0 48 48">
  <defs>
    <linearGradient id="note" x1="0" y1="0" x2="1" y2="1">
      <stop offset="0" stop-color="#aaaaaf"/>
      <stop offset="1" stop-color="#46464e"/>
    </linearGradient>
  </defs>
  <path d="M8.5 3.5 H30 L39.5 13 V44.5 H8.5 Z" fill="#ffffff" stroke="#787c84" stroke-width="1"/>
  <path d="M30 3.5 V13 H39.5 Z" fill="#cdd0d6" stroke="#787c84" stroke-width="1" stroke-linejoin="round"/>
  <ellipse cx="20" cy="34" rx="6" ry="4.2" transform="rotate(-25 20 34)" fill="url(#note)"/>
  <rect x="24.6" y="12" width="2.4" height="21" fill="url(#note)"/>
  <path d="M26.5 12 C27 17 34 18 33.5 26 C32 21 29 20 26.5 19 Z" fill="url(#note)"/>
  <circle cx="18" cy="32.2" r="1.8" fill="#f5f5fa" fill-opacity="0.7"/>
</svg>
"""


def main():
    write_png(os.path.join(HERE, "BtnUp.png"), W, H, button(up_face), False)
    write_png(os.path.join(HERE, "BtnDn.png"), W, H, button(down_face), False)
    write_png(os.path.join(HERE, "BtnHi.png"), W, H, button(hot_face, hot_sides), False)
    for size in (32, 48):
        write_png(os.path.join(HERE, f"brimolet-{size}.png"), size, size, icon(size), True)
    with open(os.path.join(HERE, "brimolet.svg"), "w") as f:
        f.write(SVG)


if __name__ == "__main__":
    main()
