#!/usr/bin/env python3
"""Waits until the plug-in's X window shows the whole editor at SCALE: its 784 x 580
layout times SCALE, centred in the window (at the window's top-left where the window
is smaller), the rest of the window the editor's backdrop, and no black anywhere in the
window. Exits 0 once it does, 1 when it still does not after SECONDS, printing what
was wrong.

What is read, in the editor's coordinates: the sky in both top corners, light pixels
of the product's name and of the maker's wordmark in the bottom bar, and in the middle
of each margin around the editor the backdrop's colour (colour 0, the bottom bar's).
An editor larger than the window (the bottom bar cut off) or placed elsewhere fails.

    editor_in_window.py WINDOW_ID SCALE SECONDS
"""
import sys
import time

from x_screen import Screen, describe

LAYOUT_WIDTH, LAYOUT_HEIGHT = 784, 580
BACKDROP = (126, 65, 52)


def near(colour, target, tolerance=30):
    return colour is not None and all(abs(a - b) <= tolerance for a, b in zip(colour, target))


def black(colour):
    return colour is not None and max(colour) <= 20


def light(colour):
    return colour is not None and colour[1] > 200


def sky(colour):
    return colour is not None and colour[0] > 200 and colour[1] > 110


def problems(screen, window, scale):
    width, height = screen.size(window)
    shown_width, shown_height = int(LAYOUT_WIDTH * scale), int(LAYOUT_HEIGHT * scale)
    if shown_width > width or shown_height > height:
        return ["a window of %d x %d cannot show the editor whole at %s" % (width, height, scale)]

    left, top = (width - shown_width) // 2, (height - shown_height) // 2
    pixels = screen.pixels(window, 0, 0, width, height)
    found = []

    blacks = [(x, y) for y, row in enumerate(pixels) for x, colour in enumerate(row) if black(colour)]
    if blacks:
        found.append("%d black pixels in the %d x %d window, the first at %d,%d"
                     % (len(blacks), width, height, blacks[0][0], blacks[0][1]))

    def at(x, y):
        return pixels[top + int(y * scale)][left + int(x * scale)]

    for x, y in ((8, 8), (LAYOUT_WIDTH - 8, 8)):
        if not sky(at(x, y)):
            found.append("no sky at %d,%d of the editor: %s" % (x, y, describe(at(x, y))))

    for name, x0, x1 in (("product name", 16, 220), ("maker's wordmark", 560, 776)):
        if not any(light(at(x, y)) for y in range(520, 572, 2) for x in range(x0, x1, 2)):
            found.append("no %s in the bottom bar" % name)

    margins = [((left // 2, height // 2), left), ((width // 2, top // 2), top),
               (((left + shown_width + width) // 2, height // 2), width - left - shown_width),
               ((width // 2, (top + shown_height + height) // 2), height - top - shown_height)]
    for (x, y), size in margins:
        if size >= 2 and not near(pixels[y][x], BACKDROP):
            found.append("no backdrop in the margin at %d,%d of the window: %s" % (x, y, describe(pixels[y][x])))

    return found


window = int(sys.argv[1], 0)
scale = float(sys.argv[2])
deadline = time.monotonic() + float(sys.argv[3])
screen = Screen()

while True:
    found = problems(screen, window, scale)
    if not found or time.monotonic() > deadline:
        break
    time.sleep(0.1)

screen.close()
print("\n".join(found) if found else "the editor shows whole at %s" % scale)
sys.exit(1 if found else 0)
