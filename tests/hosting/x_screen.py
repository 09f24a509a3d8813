"""What an X window shows on the screen, read through Xlib (ctypes, no third-party
modules): a window's size and place, and its pixels as they show on the screen (read
from the root window, so the window's children count)."""
import ctypes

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


class XImage(ctypes.Structure):
    """The head of Xlib's XImage, up to the fields read here."""
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


class Screen:
    def __init__(self):
        self.display = x11.XOpenDisplay(None)
        if not self.display:
            raise SystemExit("cannot open the X display")
        self.root = x11.XDefaultRootWindow(self.display)
        self.width, self.height = self.size(self.root)

    def close(self):
        x11.XCloseDisplay(self.display)

    def size(self, window):
        """The window's width and height."""
        unused, x, y = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_int()
        width, height, border, depth = ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint()
        if not x11.XGetGeometry(self.display, window, ctypes.byref(unused), ctypes.byref(x), ctypes.byref(y),
                                ctypes.byref(width), ctypes.byref(height), ctypes.byref(border), ctypes.byref(depth)):
            raise SystemExit("cannot read a window's size")
        return width.value, height.value

    def on_screen(self, window, x, y):
        """Where a point of the window is on the screen."""
        root_x, root_y, child = ctypes.c_int(), ctypes.c_int(), ctypes.c_ulong()
        if not x11.XTranslateCoordinates(self.display, window, self.root, x, y, ctypes.byref(root_x),
                                         ctypes.byref(root_y), ctypes.byref(child)):
            raise SystemExit("cannot place the window on the screen")
        return root_x.value, root_y.value

    def pixels(self, window, x, y, width, height):
        """The colours (red, green, blue) of an area of the window, row by row; None for
        a point off the screen. The server refuses areas outside the screen."""
        left, top = self.on_screen(window, x, y)
        inside_left, inside_top = max(left, 0), max(top, 0)
        inside_right, inside_bottom = min(left + width, self.width), min(top + height, self.height)
        rows = [[None] * width for _ in range(height)]
        if inside_right <= inside_left or inside_bottom <= inside_top:
            return rows
        image = x11.XGetImage(self.display, self.root, inside_left, inside_top, inside_right - inside_left,
                              inside_bottom - inside_top, ALL_PLANES, Z_PIXMAP)
        if not image:
            raise SystemExit("cannot read the screen")
        head = ctypes.cast(image, ctypes.POINTER(XImage)).contents
        # 32 bits a pixel, least significant byte first (blue, green, red, unused), as
        # Xvfb's 24-bit screens give them, are read from the image's bytes at once;
        # anything else pixel by pixel.
        direct = head.bits_per_pixel == 32 and head.byte_order == 0
        data = ctypes.string_at(head.data, head.bytes_per_line * head.height) if direct else None
        for row in range(inside_top, inside_bottom):
            line = (row - inside_top) * head.bytes_per_line if direct else 0
            for column in range(inside_left, inside_right):
                if direct:
                    at = line + 4 * (column - inside_left)
                    colour = (data[at + 2], data[at + 1], data[at])
                else:
                    pixel = x11.XGetPixel(image, column - inside_left, row - inside_top)
                    colour = ((pixel >> 16) & 255, (pixel >> 8) & 255, pixel & 255)
                rows[row - top][column - left] = colour
        x11.XDestroyImage(image)
        return rows

    def colour_at(self, window, x, y):
        """The colour on the screen at a point of the window; None off the screen."""
        return self.pixels(window, x, y, 1, 1)[0][0]


def describe(colour):
    return "off the screen" if colour is None else "%02X%02X%02X" % colour
