"""The virtual X display of a group: started through the scripts' one Xvfb
start, read back with XGetImage, and the frames and bitmaps the checks
compare."""

import argparse
import ctypes
import ctypes.util
import os
import shutil
import signal
import subprocess
import sys
import time
import traceback

from e2elib.checks import *  # noqa: F401,F403

class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


class XFixesCursorImage(ctypes.Structure):
    _fields_ = [("x", ctypes.c_short), ("y", ctypes.c_short), ("width", ctypes.c_ushort),
                ("height", ctypes.c_ushort), ("xhot", ctypes.c_ushort), ("yhot", ctypes.c_ushort),
                ("cursor_serial", ctypes.c_ulong), ("pixels", ctypes.POINTER(ctypes.c_ulong)),
                ("atom", ctypes.c_ulong), ("name", ctypes.c_char_p)]


class XServer:
    def __init__(self, depth=24, more_screens=()):
        self.depth = depth
        # Further screens ("WxH") besides the first; Xinerama shows them to
        # Wine as monitors (without RANDR, which would report only one).
        self.more_screens = list(more_screens)
        self.pid = None
        self.num = None
        self.dpy = None
        self.x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x11.XGetImage.restype = ctypes.POINTER(XImage)
        self.x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                       ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x11.XDestroyImage = None
        self.x11.XFree.argtypes = [ctypes.c_void_p]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.xfixes = ctypes.CDLL(ctypes.util.find_library("Xfixes") or "libXfixes.so.3")
        self.xfixes.XFixesGetCursorImage.restype = ctypes.POINTER(XFixesCursorImage)
        self.xfixes.XFixesGetCursorImage.argtypes = [ctypes.c_void_p]

    def start(self):
        # The one Xvfb start of the scripts, with its free-display search.
        args = ["-screen", "0", "%dx%dx%d" % (SCREEN_W, SCREEN_H, self.depth)]
        for i, size in enumerate(self.more_screens):
            args += ["-screen", str(i + 1), "%sx%d" % (size, self.depth)]
        if self.more_screens:
            args += ["+xinerama", "-extension", "RANDR"]
        r = subprocess.run(["bash", os.path.join(ROOT, "scripts", "lib", "xvfb.sh")] + args + ["-noreset"],
                           env=dict(os.environ, TESSAREN_XVFB_FIRST="140"), stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL, timeout=60)
        out = r.stdout.decode().split()
        check(r.returncode == 0 and len(out) == 2, "no free X display")
        self.num, self.pid = int(out[0]), int(out[1])
        n = self.num
        self.dpy = poll(lambda: self.x11.XOpenDisplay((":%d" % n).encode()), 10)
        check(self.dpy, "cannot open display :%d" % n)
        # A coloured root, so that black on the screen is the program's.
        root = self.x11.XDefaultRootWindow(self.dpy)
        self.x11.XSetWindowBackground(ctypes.c_void_p(self.dpy), ctypes.c_ulong(root),
                                      ctypes.c_ulong(self.root_pixel()))
        self.x11.XClearWindow(ctypes.c_void_p(self.dpy), ctypes.c_ulong(root))
        self.x11.XSync(self.dpy, 0)

    @property
    def name(self):
        return ":%d" % self.num

    def cover(self, x, y, w, h, pixel):
        """Maps a window of another client in one colour over (x, y, w, h), on top; returns it."""
        x11, dpy = self.x11, ctypes.c_void_p(self.dpy)
        x11.XCreateSimpleWindow.restype = ctypes.c_ulong
        x11.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                            ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
        win = x11.XCreateSimpleWindow(dpy, x11.XDefaultRootWindow(self.dpy), x, y, w, h, 0, pixel, pixel)
        x11.XMapRaised(dpy, ctypes.c_ulong(win))
        x11.XSync(self.dpy, 0)
        return win

    def uncover(self, win):
        self.x11.XDestroyWindow(ctypes.c_void_p(self.dpy), ctypes.c_ulong(win))
        self.x11.XSync(self.dpy, 0)

    def stop(self):
        if self.dpy:
            self.x11.XCloseDisplay(self.dpy)
            self.dpy = None
        if self.pid:
            # Not a child of this process: stopped by its number, waited for
            # by its entry in /proc.
            try:
                os.kill(self.pid, signal.SIGTERM)
                if not poll(lambda: not os.path.exists("/proc/%d" % self.pid), 5):
                    os.kill(self.pid, signal.SIGKILL)
            except OSError:
                pass
            self.pid = None

    def root_pixel(self):
        """ROOT_RGB as a pixel of the screen (5-6-5 on a 16-bit screen; index 1 of the default map on 8 bits)."""
        if self.depth == 16:
            r, g, b = ROOT_RGB >> 16, (ROOT_RGB >> 8) & 0xFF, ROOT_RGB & 0xFF
            return (r >> 3) << 11 | (g >> 2) << 5 | b >> 3
        if self.depth == 8:
            return 1
        return ROOT_RGB

    def raw(self, x, y, w, h):
        """The screen area's pixels as they are stored, rows without padding, and the
        bytes per pixel (4 on a 24-bit screen, the unused byte set to 0; 2 on 16 bits)."""
        self.x11.XSync(self.dpy, 0)
        root = self.x11.XDefaultRootWindow(self.dpy)
        img = self.x11.XGetImage(self.dpy, root, x, y, w, h, 0xFFFFFFFF, 2)  # ZPixmap
        check(bool(img), "XGetImage failed")
        im = img.contents
        data = ctypes.string_at(im.data, im.bytes_per_line * im.height)
        bpp = im.bits_per_pixel // 8
        # XDestroyImage is a macro; free the data and the structure.
        self.x11.XFree(ctypes.c_void_p(im.data))
        self.x11.XFree(img)
        if im.bytes_per_line != w * bpp:
            data = b"".join(data[j * im.bytes_per_line:j * im.bytes_per_line + w * bpp] for j in range(h))
        if bpp == 4:
            data = bytearray(data)
            data[3::4] = bytes(w * h)
            data = bytes(data)
        return data, bpp

    def pixels(self, x, y, w, h):
        """The screen area as rows of (r, g, b)."""
        raw, bpp = self.raw(x, y, w, h)
        rows = []
        for j in range(h):
            base = j * w * bpp
            row = []
            for i in range(w):
                o = base + i * bpp
                if bpp == 2:
                    v = raw[o] | raw[o + 1] << 8
                    r, g, b = v >> 11, (v >> 5) & 63, v & 31
                    row.append((r << 3 | r >> 2, g << 2 | g >> 4, b << 3 | b >> 2))
                elif bpp == 1:
                    row.append((raw[o], raw[o], raw[o]))
                else:
                    row.append((raw[o + 2], raw[o + 1], raw[o]))
            rows.append(row)
        return rows

    def cursor_hidden(self):
        self.x11.XSync(self.dpy, 0)
        ci = self.xfixes.XFixesGetCursorImage(self.dpy)
        if not ci:
            return False
        c = ci.contents
        n = c.width * c.height
        visible = any((c.pixels[i] >> 24) & 0xFF for i in range(n))
        self.x11.XFree(ci)
        return not visible

    def screenshot(self, path):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        subprocess.run(["import", "-display", self.name, "-window", "root", path], check=False,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)


class Frame:
    """One screenshot of the whole screen with the box of its non-black pixels.

    Raw pixels as the X server stores them (4 bytes with the unused byte 0, or
    2 bytes of 5-6-5); t0 and t1 bracket the read."""

    def __init__(self, t0, t1, raw, bpp):
        self.t0, self.t1, self.raw, self.bpp = t0, t1, raw, bpp
        line = SCREEN_W * bpp
        left, top, right, bottom = SCREEN_W, None, 0, 0
        for y in range(SCREEN_H):
            row = raw[y * line:(y + 1) * line]
            rest = row.lstrip(b"\0")
            if not rest:
                continue
            if top is None:
                top = y
            bottom = y + 1
            left = min(left, (line - len(rest)) // bpp)
            right = max(right, (len(row.rstrip(b"\0")) + bpp - 1) // bpp)
        self.box = None if top is None else (left, top, right, bottom)

    @property
    def width(self):
        return self.box[2] - self.box[0] if self.box else 0

    @property
    def height(self):
        return self.box[3] - self.box[1] if self.box else 0

    @property
    def centre(self):
        return ((self.box[0] + self.box[2]) / 2, (self.box[1] + self.box[3]) / 2)

    def peak(self):
        """The largest channel value (0 .. 255) inside the box."""
        if not self.box:
            return 0
        l, t, r, b = self.box
        line = SCREEN_W * self.bpp
        if self.bpp == 4:
            return max(max(self.raw[y * line + l * 4:y * line + r * 4]) for y in range(t, b))
        best = 0
        for y in range(t, b):
            for v in memoryview(self.raw[y * line + l * 2:y * line + r * 2]).cast("H"):
                best = max(best, (v >> 11) << 3, ((v >> 5) & 63) << 2, (v & 31) << 3)
        return best

    def rgb(self):
        if self.bpp == 4:
            out = bytearray(SCREEN_W * SCREEN_H * 3)
            out[0::3], out[1::3], out[2::3] = self.raw[2::4], self.raw[1::4], self.raw[0::4]
            return bytes(out)
        out = bytearray()
        for v in memoryview(self.raw).cast("H"):
            out += bytes(((v >> 11) << 3, ((v >> 5) & 63) << 2, (v & 31) << 3))
        return bytes(out)

    def save_png(self, path):
        import struct
        import zlib
        rgb = self.rgb()
        line = SCREEN_W * 3
        body = b"".join(b"\0" + rgb[y * line:(y + 1) * line] for y in range(SCREEN_H))

        def chunk(kind, data):
            return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", SCREEN_W, SCREEN_H, 8, 2, 0, 0, 0))
                    + chunk(b"IDAT", zlib.compress(body, 6)) + chunk(b"IEND", b""))


def bitmap_box(path):
    """The non-black box of a 24-bit bottom-up bitmap file, and its size."""
    import struct
    d = open(path, "rb").read()
    off, = struct.unpack_from("<I", d, 10)
    w, h = struct.unpack_from("<ii", d, 18)
    stride = (w * 3 + 3) // 4 * 4
    xs, ys = [], []
    for y in range(h):
        row = d[off + (h - 1 - y) * stride:off + (h - 1 - y) * stride + w * 3]
        rest = row.lstrip(b"\0")
        if rest:
            ys.append(y)
            xs += [(len(row) - len(rest)) // 3, (len(row.rstrip(b"\0")) + 2) // 3]
    return (min(xs), min(ys), max(xs), max(ys) + 1), (w, h)


def bitmap_lit(path):
    """The number of non-black pixels of a 24-bit bitmap file."""
    import struct
    d = open(path, "rb").read()
    off, = struct.unpack_from("<I", d, 10)
    w, h = struct.unpack_from("<ii", d, 18)
    stride = (w * 3 + 3) // 4 * 4
    return sum(1 for y in range(h) for x in range(w) if d[off + y * stride + 3 * x:off + y * stride + 3 * x + 3] != b"\0\0\0")


def bitmap_pixels(path):
    """A 24-bit bottom-up bitmap file as (width, height, pixels): its pixels
    as (red, green, blue) tuples, top row first."""
    import struct
    d = open(path, "rb").read()
    off, = struct.unpack_from("<I", d, 10)
    w, h = struct.unpack_from("<ii", d, 18)
    bits, = struct.unpack_from("<H", d, 28)
    check(bits == 24 and h > 0, "%s: not a 24-bit bottom-up bitmap" % path)
    stride = (w * 3 + 3) // 4 * 4
    px = []
    for y in range(h):
        row = off + (h - 1 - y) * stride
        px += [(d[row + 3 * x + 2], d[row + 3 * x + 1], d[row + 3 * x]) for x in range(w)]
    return w, h, px


def icon_on_black(path, size=32):
    """The size x size image of a 16-colour icon file as drawn on black, as
    (red, green, blue) tuples, top row first: black AND the mask, XOR the
    colour, which on black is the colour itself."""
    import struct
    d = open(path, "rb").read()
    count, = struct.unpack_from("<H", d, 4)
    for i in range(count):
        w, h, _, _, _, bits, _, at = struct.unpack_from("<BBBBHHII", d, 6 + 16 * i)
        if (w or 256) == size and (h or 256) == size:
            break
    else:
        check(False, "%s has no %d x %d image" % (path, size, size))
    hsize, = struct.unpack_from("<I", d, at)
    bits, = struct.unpack_from("<H", d, at + 14)
    check(bits == 4, "%s: the %d x %d image has %d bits per pixel, not 4" % (path, size, size, bits))
    pal = [(d[at + hsize + 4 * k + 2], d[at + hsize + 4 * k + 1], d[at + hsize + 4 * k]) for k in range(16)]
    xor = at + hsize + 64
    stride = (size * 4 + 31) // 32 * 4
    px = []
    for y in range(size):
        row = xor + (size - 1 - y) * stride
        for x in range(size):
            b = d[row + x // 2]
            px.append(pal[(b >> 4) if x % 2 == 0 else (b & 15)])
    return px
