#!/usr/bin/env python3
"""Waits until an X window shows the editor's home page at scale 1, the editor's
top-left corner at LEFT,TOP in the window; exits 0 once it does, 1 when it still
does not after SECONDS. The colours are read as they show on the screen (from the
root window, so the window's children count) and printed at the end.

The home page is told from the start page by what only it draws, in the editor's
coordinates: the play and stop icons of its top bar light on the sky, and the chain
box's "Change" button dark brown where the start page shows the sky. The sky beside
the play icon and the bottom bar under the product's name must be there too, so a
window not yet drawn, or an editor placed or sized otherwise, does not pass.

    shows_home_page.py WINDOW_ID LEFT TOP SECONDS
"""
import sys
import time

from x_screen import Screen, describe


def light(colour):
    return colour[1] > 200


def near(red, green, blue):
    return lambda colour: all(abs(a - b) <= 30 for a, b in zip(colour, (red, green, blue)))


# Points in the editor's coordinates (784 x 580) and what the home page shows there.
SAMPLES = [((18, 18), "play icon", light),
           ((97, 18), "stop icon", light),
           ((36, 18), "sky", near(238, 154, 133)),
           ((760, 12), "settings gear", light),
           ((392, 577), "bottom bar", near(126, 65, 52))]

window = int(sys.argv[1], 0)
left, top = int(sys.argv[2]), int(sys.argv[3])
deadline = time.monotonic() + float(sys.argv[4])
screen = Screen()

while True:
    colours = [screen.colour_at(window, left + x, top + y) for (x, y), _, _ in SAMPLES]
    shown = all(colour is not None and test(colour) for colour, (_, _, test) in zip(colours, SAMPLES))
    if shown or time.monotonic() > deadline:
        break
    time.sleep(0.05)

screen.close()

for colour, ((x, y), name, _) in zip(colours, SAMPLES):
    print("%s at %d,%d: %s" % (name, x, y, describe(colour)))
sys.exit(0 if shown else 1)
