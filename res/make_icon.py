#!/usr/bin/env python3
"""Draws the program icon: a film frame with a clock face whose hand turns the
frames to another rate. The drawing is described in units of the icon's side,
so any size comes out of the same shapes, in the classic 16-colour palette
(only six of the colours are used) with a transparent background.

The two small images are pixel art for the window (16-colour XPM); the large
ones for the desktop's icon theme are the same shapes drawn smoothly, with
finer detail (hour marks, a hub), as a scalable SVG and as PNGs drawn at
their own size:

    res/make_icon.py 32 > res/tempiro-32.xpm
    res/make_icon.py 16 > res/tempiro-16.xpm
    res/make_icon.py --svg > res/icons/tempiro.svg
    res/make_icon.py --png 48 res/icons/tempiro-48.png    (also 64, 128, 256)
"""
import math
import struct
import sys
import zlib
import xml.etree.ElementTree as ET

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


# The large drawing: shapes in units of the side, painted in this order.
CX, CY, RADIUS, RING = 0.60, 0.50, 0.25, 0.035
HOLES = 7
HAND = 0.03
SVG_NAMESPACE = "http://www.w3.org/2000/svg"


def large_shapes():
    pitch = 0.94 / HOLES
    shapes = [("rect", 0.03, 0.06, 0.97, 0.94, "#000000")]
    for band_top in (0.10, 0.82):
        for hole in range(HOLES):
            left = 0.03 + hole * pitch
            shapes.append(("rect", left + 0.3 * pitch, band_top, left + 0.7 * pitch,
                           band_top + 0.08, "#C0C0C0"))
    shapes.append(("rect", 0.09, 0.24, 0.91, 0.76, "#000080"))
    shapes.append(("circle", CX, CY, RADIUS + RING, "#000000"))
    shapes.append(("circle", CX, CY, RADIUS - RING, "#FFFFFF"))
    for hour in range(0, 12, 3):  # marks at 12, 3, 6 and 9
        a = math.radians(hour * 30)
        shapes.append(("segment", CX + 0.72 * RADIUS * math.sin(a), CY - 0.72 * RADIUS * math.cos(a),
                       CX + 0.86 * RADIUS * math.sin(a), CY - 0.86 * RADIUS * math.cos(a),
                       0.012, "#000000"))
    a = math.radians(60)  # the long hand towards two o'clock
    shapes.append(("segment", CX, CY, CX, CY - 0.55 * RADIUS, HAND, "#000000"))
    shapes.append(("segment", CX, CY, CX + 0.82 * RADIUS * math.sin(a),
                   CY - 0.82 * RADIUS * math.cos(a), HAND, "#FF0000"))
    shapes.append(("circle", CX, CY, 0.035, "#000000"))
    return shapes


def shape_contains(shape, x, y):
    kind = shape[0]
    if kind == "rect":
        return inside_rect(x, y, *shape[1:5])
    if kind == "circle":
        return math.hypot(x - shape[1], y - shape[2]) <= shape[3]
    return near_segment(x, y, *shape[1:6])


def svg():
    """The large drawing as an SVG document, written by an XML writer so that
    the text is well-formed whatever goes into it."""
    ET.register_namespace("", SVG_NAMESPACE)
    size = 256
    root = ET.Element("{%s}svg" % SVG_NAMESPACE, {
        "width": str(size), "height": str(size), "viewBox": "0 0 1 1"})
    root.append(ET.Comment(" Drawn by res/make_icon.py in units of the side. "))

    def number(value):
        return "%.4f" % value

    for shape in large_shapes():
        kind, colour = shape[0], shape[-1]
        if kind == "rect":
            x0, y0, x1, y1 = shape[1:5]
            attributes = {"x": number(x0), "y": number(y0), "width": number(x1 - x0),
                          "height": number(y1 - y0), "fill": colour}
        elif kind == "circle":
            cx, cy, r = shape[1:4]
            attributes = {"cx": number(cx), "cy": number(cy), "r": number(r), "fill": colour}
        else:
            kind = "line"
            x0, y0, x1, y1, width = shape[1:6]
            attributes = {"x1": number(x0), "y1": number(y0), "x2": number(x1), "y2": number(y1),
                          "stroke": colour, "stroke-width": number(2 * width),
                          "stroke-linecap": "round"}
        ET.SubElement(root, "{%s}%s" % (SVG_NAMESPACE, kind), attributes)
    ET.indent(root)
    return ET.tostring(root, encoding="unicode", xml_declaration=True) + "\n"


def rgb(colour):
    return tuple(int(colour[i:i + 2], 16) for i in (1, 3, 5))


def png(size, samples=6):
    """The large drawing at `size` pixels, each pixel the average of
    samples x samples points, as an RGBA PNG."""
    shapes = large_shapes()
    rows = []
    for row in range(size):
        line = bytearray([0])  # filter type: none
        for col in range(size):
            red = green = blue = alpha = 0
            for sy in range(samples):
                for sx in range(samples):
                    x = (col + (sx + 0.5) / samples) / size
                    y = (row + (sy + 0.5) / samples) / size
                    for shape in reversed(shapes):
                        if shape_contains(shape, x, y):
                            r, g, b = rgb(shape[-1])
                            red, green, blue, alpha = red + r, green + g, blue + b, alpha + 1
                            break
            if alpha:
                line += bytes((red // alpha, green // alpha, blue // alpha,
                               round(255 * alpha / samples ** 2)))
            else:
                line += bytes(4)
        rows.append(bytes(line))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b""))


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--svg":
        sys.stdout.write(svg())
        return
    if len(sys.argv) > 3 and sys.argv[1] == "--png":
        with open(sys.argv[3], "wb") as out:
            out.write(png(int(sys.argv[2])))
        return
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
