"""Reads ImageMagick's txt: listing of a screenshot of an icon on its panel from standard input and
prints the WCAG contrast of the icon's pixels against the panel's colour (the most frequent one):
"NINETIETH-PERCENTILE STRONGEST MEDIAN PIXELS PANEL-COLOUR". Exits 1 when nothing but the panel is
seen."""
import re
import sys


def luminance(rgb):
    def linear(c):
        c /= 255
        return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = (linear(c) for c in rgb)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def ratio(a, b):
    high, low = sorted((luminance(a), luminance(b)), reverse=True)
    return (high + 0.05) / (low + 0.05)


pixels = []
for line in sys.stdin:
    match = re.search(r"\((\d+),(\d+),(\d+)", line)
    if match and not line.startswith("#"):
        pixels.append(tuple(int(v) for v in match.groups()))
panel = max(set(pixels), key=pixels.count)
icon = sorted(ratio(p, panel) for p in pixels if p != panel)
if not icon:
    print("panel #%02x%02x%02x only" % panel)
    sys.exit(1)
print("%.2f %.2f %.2f %d #%02x%02x%02x" % ((icon[int(len(icon) * 0.9)], icon[-1], icon[len(icon) // 2], len(icon)) + panel))
