#!/usr/bin/env python3
"""Draws the program icon: a film frame with a clock face whose hand turns the
frames to another rate. The drawing is described in units of the icon's side,
so any size comes out of the same shapes, in the classic 16-colour palette
(only six of the colours are used) with a transparent background.

    res/make_icon.py 32 > res/tempiro-32.xpm
    res/make_icon.py 16 > res/tempiro-16.xpm
"""
import math
import sys

# XPM key, colour
PALETTE = [
    (" ", "None"),
    ("#", "#000000"),  # film and outlines
    (".", "#C0C0C0"),  # sprocket holes
    ("b", "#000080"),  # the picture in the frame
    ("w", "#FFFFFF"),  # clock face
    ("r", "#FF0000"),  # the long hand
]


def inside_rect(x, y, left, top, right, bottom):
    return left <= x < right and top <= y < bottom


def near_segment(x, y, x0, y0, x1, y1, width):
    dx, dy = x1 - x0, y1 - y0
    t = max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy)))
    return math.hypot(x - (x0 + t * dx), y - (y0 + t * dy)) <= width


def pixel(x, y, size):
    """The colour key at (x, y), both in units of the side (0 to 1)."""
    px = 1.0 / size  # one pixel, in units
    cx, cy, radius = 0.60, 0.50, 0.25
    r = math.hypot(x - cx, y - cy)
    line = max(0.035, 0.55 * px)
    if r <= radius + line:
        if r >= radius - line:
            return "#"
        angle = math.radians(60)  # the long hand towards two o'clock
        if near_segment(x, y, cx, cy, cx + 0.82 * radius * math.sin(angle),
                        cy - 0.82 * radius * math.cos(angle), max(0.03, 0.6 * px)):
            return "r"
        if near_segment(x, y, cx, cy, cx, cy - 0.55 * radius, max(0.03, 0.6 * px)):
            return "#"
        return "w"
    if not inside_rect(x, y, 0.03, 0.06, 0.97, 0.94):
        return " "
    holes = max(3, size // 5)
    pitch = 0.94 / holes
    for band_top in (0.10, 0.82):
        if inside_rect(x, y, 0.03, band_top, 0.97, band_top + 0.08):
            offset = (x - 0.03) % pitch
            return "." if pitch * 0.3 <= offset < pitch * 0.7 else "#"
    if inside_rect(x, y, 0.09, 0.24, 0.91, 0.76):
        return "b"
    return "#"


def main():
    size = int(sys.argv[1]) if len(sys.argv) > 1 else 32
    rows = ["".join(pixel((col + 0.5) / size, (row + 0.5) / size, size) for col in range(size))
            for row in range(size)]
    name = "tempiro_%d" % size
    print("/* XPM */")
    print("/* made by res/make_icon.py %d */" % size)
    print("static const char *%s[] = {" % name)
    print('"%d %d %d 1",' % (size, size, len(PALETTE)))
    for key, colour in PALETTE:
        print('"%s c %s",' % (key, colour))
    print(",\n".join('"%s"' % row for row in rows))
    print("};")


if __name__ == "__main__":
    main()
