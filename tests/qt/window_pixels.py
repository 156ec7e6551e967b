#!/usr/bin/env python3
"""Prints a digest of what an X window shows in a rectangle, and how many
colours it has there (one: nothing drawn), read from the X server itself.

    window_pixels.py WINDOW X Y WIDTH HEIGHT   (client coordinates; DISPLAY set)
"""
import ctypes
import ctypes.util
import hashlib
import sys

window, x, y, width, height = (int(a, 0) for a in sys.argv[1:6])
x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XGetImage.restype = ctypes.c_void_p
x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                          ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
x11.XGetPixel.restype = ctypes.c_ulong
x11.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
x11.XDestroyImage.argtypes = [ctypes.c_void_p]

display = x11.XOpenDisplay(None)
if not display:
    sys.exit("no X display")
ALL_PLANES, Z_PIXMAP = 0xFFFFFFFF, 2
image = x11.XGetImage(display, window, x, y, width, height, ALL_PLANES, Z_PIXMAP)
if not image:
    sys.exit("the window's pixels cannot be read")
pixels = [x11.XGetPixel(image, col, row) for row in range(height) for col in range(width)]
x11.XDestroyImage(image)
digest = hashlib.sha256(b"".join(p.to_bytes(4, "little") for p in pixels)).hexdigest()
print(digest, len(set(pixels)))
