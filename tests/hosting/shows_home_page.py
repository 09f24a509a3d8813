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
import ctypes
import sys
import time

x11 = ctypes.CDLL("libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XGetGeometry.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                             ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int),
                             ctypes.POINTER(ctypes.c_uint), ctypes.POINTER(ctypes.c_uint),
                             ctypes.POINTER(ctypes.c_uint), ctypes.POINTER(ctypes.c_uint)]
x11.XTranslateCoordinates.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                      ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int),
                                      ctypes.POINTER(ctypes.c_ulong)]
x11.XGetImage.restype = ctypes.c_void_p
x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                          ctypes.c_ulong, ctypes.c_int]
x11.XGetPixel.restype = ctypes.c_ulong
x11.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
x11.XDestroyImage.argtypes = [ctypes.c_void_p]
x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

Z_PIXMAP = 2
ALL_PLANES = 0xFFFFFFFFFFFFFFFF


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

display = x11.XOpenDisplay(None)
if not display:
    raise SystemExit("cannot open the X display")

root = x11.XDefaultRootWindow(display)
unused, screen_x, screen_y = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_int()
width, height, border, depth = ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint()
if not x11.XGetGeometry(display, root, ctypes.byref(unused), ctypes.byref(screen_x), ctypes.byref(screen_y),
                        ctypes.byref(width), ctypes.byref(height), ctypes.byref(border), ctypes.byref(depth)):
    raise SystemExit("cannot read the screen's size")


def colour_at(x, y):
    """The colour on the screen at a point of the window; None off the screen."""
    root_x, root_y, child = ctypes.c_int(), ctypes.c_int(), ctypes.c_ulong()
    if not x11.XTranslateCoordinates(display, window, root, x, y, ctypes.byref(root_x), ctypes.byref(root_y),
                                     ctypes.byref(child)):
        raise SystemExit("cannot place the window on the screen")
    # Outside the screen the server refuses the request, which ends this program.
    if not (0 <= root_x.value < width.value and 0 <= root_y.value < height.value):
        return None
    image = x11.XGetImage(display, root, root_x.value, root_y.value, 1, 1, ALL_PLANES, Z_PIXMAP)
    if not image:
        raise SystemExit("cannot read the screen")
    pixel = x11.XGetPixel(image, 0, 0)
    x11.XDestroyImage(image)
    return ((pixel >> 16) & 255, (pixel >> 8) & 255, pixel & 255)


while True:
    colours = [colour_at(left + x, top + y) for (x, y), _, _ in SAMPLES]
    shown = all(colour is not None and test(colour) for colour, (_, _, test) in zip(colours, SAMPLES))
    if shown or time.monotonic() > deadline:
        break
    time.sleep(0.05)

x11.XCloseDisplay(display)

for colour, ((x, y), name, _) in zip(colours, SAMPLES):
    print("%s at %d,%d: %s" % (name, x, y, "off the screen" if colour is None else "%02X%02X%02X" % colour))
sys.exit(0 if shown else 1)
