#!/usr/bin/env python3
"""End-to-end tests of TessarenBss.scr under Wine on a virtual X display.

Each group starts its own Xvfb on a free display number and its own Wine
prefix (a hard-linked copy of the project's prefix, so that registry values
and stand-in providers stay private to the group), drives the real program
with XTest input through xdotool, reads the screen back with XGetImage and
the windows through a small helper program under Wine, and stops everything
at the end. Every wait polls for its condition with a deadline.
"""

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

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
SCREEN_W, SCREEN_H = 1024, 768
APP_TITLE = "Die Tessaren - Bildschirmschoner"
FORM_CLASS = "TessarenFormular"
ROOT_RGB = 0x336699


class Failure(Exception):
    pass


class Skipped(Exception):
    """A case that cannot run here; reported, counted neither way."""


def check(cond, msg):
    if not cond:
        raise Failure(msg)


def poll(fn, timeout, step=0.05):
    """Calls fn until it returns a true value or the deadline passes."""
    end = time.monotonic() + timeout
    while True:
        v = fn()
        if v:
            return v
        if time.monotonic() >= end:
            return v
        time.sleep(step)


def stays(fn, duration, step=0.05):
    """True when fn stays true for the whole duration (for negative checks)."""
    end = time.monotonic() + duration
    while time.monotonic() < end:
        if not fn():
            return False
        time.sleep(step)
    return fn()


# ---- X display ---------------------------------------------------------------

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
        self.proc = None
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
        for n in range(140, 400):
            if os.path.exists("/tmp/.X%d-lock" % n) or os.path.exists("/tmp/.X11-unix/X%d" % n):
                continue
            cmd = ["Xvfb", ":%d" % n, "-screen", "0", "%dx%dx%d" % (SCREEN_W, SCREEN_H, self.depth)]
            for i, size in enumerate(self.more_screens):
                cmd += ["-screen", str(i + 1), "%sx%d" % (size, self.depth)]
            if self.more_screens:
                cmd += ["+xinerama", "-extension", "RANDR"]
            proc = subprocess.Popen(cmd + ["-nolisten", "tcp", "-noreset"],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            ok = poll(lambda: proc.poll() is not None or os.path.exists("/tmp/.X11-unix/X%d" % n), 10)
            if proc.poll() is None and ok:
                self.proc, self.num = proc, n
                self.dpy = poll(lambda: self.x11.XOpenDisplay((":%d" % n).encode()), 10)
                check(self.dpy, "cannot open display :%d" % n)
                # A coloured root, so that black on the screen is the program's.
                root = self.x11.XDefaultRootWindow(self.dpy)
                self.x11.XSetWindowBackground(ctypes.c_void_p(self.dpy), ctypes.c_ulong(root),
                                              ctypes.c_ulong(self.root_pixel()))
                self.x11.XClearWindow(ctypes.c_void_p(self.dpy), ctypes.c_ulong(root))
                self.x11.XSync(self.dpy, 0)
                return
            proc.kill()
            proc.wait()
        raise Failure("no free X display")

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
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()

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


# ---- screen frames -------------------------------------------------------------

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


# ---- Wine ----------------------------------------------------------------------

def bitmap_lit(path):
    """The number of non-black pixels of a 24-bit bitmap file."""
    import struct
    d = open(path, "rb").read()
    off, = struct.unpack_from("<I", d, 10)
    w, h = struct.unpack_from("<ii", d, 18)
    stride = (w * 3 + 3) // 4 * 4
    return sum(1 for y in range(h) for x in range(w) if d[off + y * stride + 3 * x:off + y * stride + 3 * x + 3] != b"\0\0\0")


def win_path(p):
    return "Z:" + os.path.abspath(p).replace("/", "\\")


class Wine:
    def __init__(self, work, bits, display):
        self.work = work
        self.bits = bits
        self.prefix = os.path.join(work, "prefix")
        self.env = dict(os.environ)
        self.env.update({"WINEPREFIX": self.prefix, "WINEARCH": "win64", "WINEDEBUG": "-all",
                         "WINEDLLOVERRIDES": "mscoree,mshtml=", "DISPLAY": display})
        self.procs = []

    def make_prefix(self):
        master = os.environ.get("TESSAREN_WINEPREFIX", os.path.join(ROOT, "build", "wineprefix"))
        if not os.path.exists(os.path.join(master, ".tessaren-ready")):
            subprocess.run(["bash", "-c", ". scripts/wine-env.sh && tessaren_wine_prefix"], cwd=ROOT, check=True)
        if os.path.exists(self.prefix):
            shutil.rmtree(self.prefix)
        # Hard links keep the copy cheap; files that Wine rewrites in place
        # (the registry) are real copies.
        subprocess.run(["cp", "-al", master, self.prefix], check=True)
        for name in ("system.reg", "user.reg", "userdef.reg"):
            p = os.path.join(self.prefix, name)
            if os.path.exists(p):
                data = open(p, "rb").read()
                os.remove(p)
                open(p, "wb").write(data)

    def sysdir(self):
        sub = "syswow64" if self.bits == 32 else "system32"
        return os.path.join(self.prefix, "drive_c", "windows", sub)

    def install(self, src, name):
        dst = os.path.join(self.sysdir(), name)
        if os.path.lexists(dst):
            os.remove(dst)  # never write through a hard link
        shutil.copyfile(src, dst)

    def uninstall(self, name):
        dst = os.path.join(self.sysdir(), name)
        if os.path.lexists(dst):
            os.remove(dst)

    def start(self, exe, *args, env=None):
        e = dict(self.env)
        if env:
            e.update(env)
        p = subprocess.Popen(["wine", exe] + list(args), env=e, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, start_new_session=True)
        self.procs.append(p)
        return p

    def run(self, exe, *args, timeout=60):
        p = subprocess.run(["wine", exe] + list(args), env=self.env, stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL, timeout=timeout)
        return p.returncode, p.stdout.decode("utf-8", "replace")

    def reg(self, *args):
        rc, _ = self.run("reg", *args)
        return rc

    def stop_all(self):
        for p in self.procs:
            if p.poll() is None:
                try:
                    os.killpg(p.pid, signal.SIGKILL)
                except OSError:
                    pass
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    pass
        self.procs = []
        subprocess.run(["wineserver", "-k"], env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=30)
        subprocess.run(["wineserver", "-w"], env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=30)


class Win:
    """One line of the helper's window list."""

    def __init__(self, line):
        f = line.split(" ", 15)
        self.hwnd, self.pid, self.visible = int(f[0]), int(f[1]), f[2] == "1"
        self.cls = f[3]
        self.x, self.y, self.w, self.h = int(f[4]), int(f[5]), int(f[6]), int(f[7])
        self.cx, self.cy, self.cw, self.ch = int(f[8]), int(f[9]), int(f[10]), int(f[11])
        self.style, self.exstyle = int(f[12], 16), int(f[13], 16)
        self.owner = int(f[14])
        self.title = f[15] if len(f) > 15 else ""

    def __repr__(self):
        return "<%s %r vis=%d %d,%d %dx%d client %d,%d %dx%d style %08x ex %08x>" % (
            self.cls, self.title, self.visible, self.x, self.y, self.w, self.h,
            self.cx, self.cy, self.cw, self.ch, self.style, self.exstyle)


WS_CHILD, WS_CAPTION, WS_POPUP = 0x40000000, 0x00C00000, 0x80000000
WS_EX_TOPMOST = 0x8
WS_EX_TOOLWINDOW = 0x80


# ---- the test run ----------------------------------------------------------------

class Run:
    def __init__(self, a):
        self.a = a
        self.bits = a.bits
        self.work = os.path.abspath(a.work)
        self.x = XServer(a.depth)
        self.wine = None
        self.results = []

    # helpers
    def windows(self, kinder=None):
        args = ["kinder", str(kinder)] if kinder else ["fenster"]
        rc, out = self.wine.run(self.a.helfer, *args, timeout=30)
        return [Win(l) for l in out.splitlines() if l.strip()]

    def forms(self, visible_only=True):
        return [w for w in self.windows() if w.cls == FORM_CLASS and (w.visible or not visible_only)]

    def cursor_showing(self):
        # The helper is a program of its own; on a loaded machine one start
        # can fail, so it is asked again before the state counts as unreadable.
        for _ in range(3):
            rc, out = self.wine.run(self.a.helfer, "cursor", timeout=30)
            if rc == 0 and out.startswith("showing"):
                return out.split()[1] == "1"
            time.sleep(0.2)
        check(False, "cursor state unreadable (%r, %r)" % (rc, out))

    def app_windows_visible(self):
        return [w for w in self.windows() if w.title == APP_TITLE and w.visible]

    def wait_form(self, pred, timeout=20, what="form"):
        found = []

        def look():
            found[:] = [w for w in self.forms() if pred(w)]
            return bool(found)
        check(poll(look, timeout, step=0.2), "no %s appeared; windows: %r" % (what, self.forms(False)))
        return found[0]

    def xid_for(self, title=None, pid=None):
        args = ["xdotool", "search", "--onlyvisible"]
        args += ["--name", "^%s$" % title] if title else ["--pid", str(pid)]
        p = subprocess.run(args, env=self.wine.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        ids = [int(x) for x in p.stdout.split()]
        return ids

    def xdo(self, *args):
        subprocess.run(["xdotool"] + [str(a) for a in args], env=self.wine.env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=20)

    def focus_saver(self):
        ids = poll(self.largest_xwin, 10, step=0.2)
        check(ids, "no X window for the saver")
        self.xdo("windowfocus", "--sync", ids[0])

    def largest_xwin(self):
        p = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", "tessarenbss"], env=self.wine.env,
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        best = []
        for xid in [int(x) for x in p.stdout.split()]:
            g = subprocess.run(["xdotool", "getwindowgeometry", "--shell", str(xid)], env=self.wine.env,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout.decode()
            d = dict(l.split("=", 1) for l in g.split() if "=" in l)
            if int(d.get("WIDTH", 0)) >= SCREEN_W and int(d.get("HEIGHT", 0)) >= SCREEN_H:
                best.append(xid)
        return best

    def ended(self, p, timeout):
        try:
            return p.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def alive(self, p):
        return p.poll() is None

    def shot(self, name):
        path = os.path.join(self.a.screenshots, "win%d-%s.png" % (self.bits, name))
        self.x.screenshot(path)
        return path

    def start_scr(self, *args, exe=None, env=None):
        return self.wine.start(exe or self.a.scr, *args, env=env)

    def kill(self, p):
        if p.poll() is None:
            try:
                os.killpg(p.pid, signal.SIGKILL)
            except OSError:
                pass
            p.wait(10)

    def case(self, name, fn):
        t0 = time.monotonic()
        try:
            fn()
            self.results.append((name, True, ""))
            print("PASS %s (%.1f s)" % (name, time.monotonic() - t0), flush=True)
        except Skipped as e:
            print("SKIP %s: %s" % (name, e), flush=True)
        except Exception as e:  # noqa: BLE001 - every failure is reported
            detail = "%s: %s" % (type(e).__name__, e)
            if not isinstance(e, Failure):
                detail += "\n" + traceback.format_exc()
            self.results.append((name, False, detail))
            print("FAIL %s: %s" % (name, detail), flush=True)
        finally:
            # Whatever a case left running goes before the next one.
            for p in list(self.wine.procs):
                self.kill(p)
            self.wine.procs = []

    # ---- saver checks shared by several groups
    def saver_up(self, p, args):
        f = self.wait_form(lambda w: w.w >= SCREEN_W and w.h >= SCREEN_H, what="saver window for %r" % (args,))
        check((f.x, f.y, f.w, f.h) == (0, 0, SCREEN_W, SCREEN_H), "saver window not covering the screen: %r" % f)
        check(not (f.style & WS_CAPTION) and not (f.style & WS_CHILD), "saver window has a border: %r" % f)
        check(f.exstyle & WS_EX_TOPMOST, "saver window not topmost: %r" % f)

        def black_but_logo():
            # Every pixel black but those of the logo the animation draws on
            # it, which never reach beyond the turned logo's diagonal.
            fr = self.frame()
            return fr.box is None or (fr.width <= 625 and fr.height <= 625)
        check(poll(self.largest_xwin, 10, step=0.2), "no X window covers the screen")
        check(poll(black_but_logo, 10, step=0.2), "saver screen is not black around the logo")
        check(poll(lambda: not self.cursor_showing(), 10, step=0.2), "cursor not hidden in the saver")
        check(not self.app_windows_visible(), "application window visible (taskbar button)")
        check(self.alive(p), "saver ended by itself")
        return f

    # ---- groups --------------------------------------------------------------
    def group_konfiguration(self):
        for i, args in enumerate([[], ["/c"], ["/C"], ["-c"], ["/c:1234"]]):
            def one(args=args, first=(i == 0)):
                p = self.start_scr(*args)
                f = self.wait_form(lambda w: w.title == "Konfiguration", what="configuration dialog")
                check((f.x, f.y) == (192, 108), "dialog at %d,%d, not 192,108" % (f.x, f.y))
                # The design's 305 x 121, wider where the system's font makes a text wider.
                if not hasattr(self, "layout96"):
                    self.layout96 = self.dialog_layout(96)[1]
                cw, ch = self.layout96
                check((f.cw, f.ch) == (cw, ch), "client %dx%d, not %dx%d" % (f.cw, f.ch, cw, ch))
                check(f.style & WS_CAPTION, "dialog without caption")
                check(not (f.exstyle & WS_EX_TOPMOST), "dialog is topmost")
                check(poll(lambda: not self.app_windows_visible(), 5), "application window visible (taskbar button)")
                # The dialog's face: grey client area, dark text, the icon.
                def painted():
                    px = self.x.pixels(f.cx, f.cy, 305, 121)
                    face = px[115][5]
                    dark = sum(1 for row in px[8:21] for c in row[8:297] if max(c) < 80)
                    icon = {px[y][x] for y in range(40, 72) for x in range(17, 49)}
                    bold = sum(1 for row in px[32:49] for c in row[56:297] if max(c) < 80)
                    return face[0] > 150 and face == px[5][300] and dark > 40 and len(icon) >= 4 and bold > 60
                check(poll(painted, 10, step=0.2), "dialog texts or icon not visible")
                if first:
                    self.shot("konfiguration")
                # Alt+F4 closes it like the close button, and the program ends.
                xids = self.xid_for(title="Konfiguration")
                check(xids, "no X window titled Konfiguration")
                self.xdo("windowfocus", "--sync", xids[0])
                self.xdo("key", "alt+F4")
                rc = self.ended(p, 10)
                check(rc == 0, "closing the dialog did not end the program with 0 (got %r)" % rc)
            self.case("konfiguration %s" % (" ".join(args) or "(no arguments)"), one)
        self.case("resources: version entries, packed 24-bit logo 600 x 173, 32 x 32 16-colour icon", self.resources)

    def resources(self):
        rc, out = self.wine.run(self.a.helfer, "ressourcen", self.a.scr, timeout=60)
        check(rc == 0, "resources unreadable (%d)" % rc)
        got = dict(l.split("=", 1) for l in out.splitlines() if "=" in l)
        want = {
            "fixed": "1.0.0.3/1.0.0.3 flags=20",
            "translation": "040704e4",
            "FileVersion": "1.0.0.3", "ProductVersion": "1.0.0.0", "ProductName": "Die Tessaren",
            "InternalName": "TessarenBss1", "OriginalFilename": "TessarenBss1",
            "Comments": "einfaches Ein-/Ausblenden des Tessaren-Logos", "Spezielles Build": "alpha",
            "FileDescription": 'Bildschirmschoner "Die Tessaren"',
            "logo": "40 600 173 1 24 0 311400 0 0 0 0 size=311440",
            "icon": "32x32 colours=16 bits=4",
        }
        for k, v in want.items():
            check(got.get(k) == v, "resource %s is %r, not %r" % (k, got.get(k), v))
        for k in ("CompanyName", "LegalCopyright", "LegalTrademarks"):
            check(got.get(k), "resource %s missing" % k)

    def group_saver(self):
        def keys():
            p = self.start_scr("/s")
            self.saver_up(p, ["/s"])
            self.shot("saver")
            self.focus_saver()
            for key in ["shift", "Left", "F5", "ctrl"]:
                self.xdo("key", key)
                check(stays(lambda: self.alive(p), 0.6), "%s ended the saver" % key)
            self.xdo("click", "1")
            check(stays(lambda: self.alive(p), 1.2), "a click without movement ended the saver")
            check(self.x.cursor_hidden(), "cursor shown again without a close")
            self.xdo("key", "a")
            rc = self.ended(p, 10)
            check(rc == 0, "a character key did not end the saver (%r)" % rc)
        self.case("saver /s: keys without a character and a click stay, a character ends", keys)

        def move():
            # The close query's start is seen through a stand-in password
            # provider that accepts at once (the window itself lingers under
            # Wine without a window manager).
            log = os.path.join(self.work, "move.log")
            answer = os.path.join(self.work, "move.antwort")
            open(answer, "w").write("1")
            if os.path.exists(log):
                os.remove(log)
            self.wine.install(self.a.cpl, "password.cpl")
            check(self.wine.reg("add", r"HKCU\Control Panel\Desktop", "/v", "ScreenSaveUsePassword", "/t", "REG_DWORD",
                                "/d", "1", "/f") == 0, "reg add failed")
            try:
                self.xdo("mousemove", "500", "400")
                p = self.start_scr("/s", env={"TESSAREN_E2E_LOG": win_path(log), "TESSAREN_E2E_ANTWORT": win_path(answer)})
                self.saver_up(p, ["/s"])
                check(stays(lambda: self.alive(p) and not os.path.exists(log), 1.2), "the saver asked to close without input")
                t0 = time.monotonic()
                self.xdo("mousemove", "501", "400")
                asked = poll(lambda: os.path.exists(log), 5, step=0.01)
                dt = time.monotonic() - t0
                rc = self.ended(p, 10)
                check(asked and rc == 0, "a one-pixel move did not end the saver (%r)" % rc)
                # The poll runs every 500 ms.
                check(dt < 1.0, "the close query came %.2f s after the move" % dt)
                print("  one-pixel move: close query after %.2f s" % dt)
            finally:
                self.wine.reg("delete", r"HKCU\Control Panel\Desktop", "/v", "ScreenSaveUsePassword", "/f")
                self.wine.uninstall("password.cpl")
        self.case("saver /s: a one-pixel pointer move ends it at the next poll", move)

        for args in [["/S"], ["-s"], ["s"], ["/x", "5"], ["/p"], ["/a"]]:
            def one(args=args):
                p = self.start_scr(*args)
                self.saver_up(p, args)
                self.focus_saver()
                self.xdo("key", "x")
                rc = self.ended(p, 10)
                check(rc == 0, "key did not end the saver (%r)" % rc)
            self.case("saver %s" % " ".join(args), one)

    def group_instanz(self):
        def second(first_args, second_args, wait_first):
            p1 = self.start_scr(*first_args)
            wait_first()
            before = len(self.forms())
            t0 = time.monotonic()
            p2 = self.start_scr(*second_args)
            rc = self.ended(p2, 15)
            check(rc == 0, "second copy did not exit with 0 (%r)" % rc)
            check(time.monotonic() - t0 < 10, "second copy took too long")
            check(len(self.forms()) == before, "second copy showed a window")
            check(self.alive(p1), "first copy ended")
            return p1

        def saver():
            second(["/s"], ["/s"], lambda: self.wait_form(lambda w: w.w >= SCREEN_W, what="saver"))
        self.case("second start while the saver runs exits with 0", saver)

        def konf():
            second(["/c"], ["/c"], lambda: self.wait_form(lambda w: w.title == "Konfiguration"))
        self.case("second start while the configuration runs exits with 0", konf)

        def vorschau():
            host = self.wine.start(self.a.helfer, "host", "152", "112", "300", "200")
            h = host.stdout.readline().decode().strip()
            check(h.isdigit(), "host did not start")
            second(["/p", h], ["/p", h], lambda: poll(lambda: self.windows(kinder=h), 20, 0.2))
        self.case("second start while the preview runs exits with 0", vorschau)

        def copy():
            other = os.path.join(self.work, "kopie", "TessarenBss.scr")
            os.makedirs(os.path.dirname(other), exist_ok=True)
            shutil.copyfile(self.a.scr, other)
            p1 = self.start_scr("/c")
            self.wait_form(lambda w: w.title == "Konfiguration")
            p2 = self.start_scr("/c", exe=other)
            check(poll(lambda: len([w for w in self.forms() if w.title == "Konfiguration"]) == 2, 20, 0.2),
                  "the copy at another path did not show its dialog")
            check(self.alive(p1) and self.alive(p2), "a copy ended")
        self.case("a copy at another path is not excluded", copy)

    def saver_starts_and_ends(self):
        """A saver run comes up (the instance lock is free) and a key ends it."""
        p = self.start_scr("/s")
        self.saver_up(p, ["/s"])
        self.focus_saver()
        self.xdo("key", "x")
        check(self.ended(p, 10) == 0, "the saver run afterwards did not end with 0")

    def host(self, w, h, x=300, y=200):
        self.host_end = os.path.join(self.work, "host.ende")
        if os.path.exists(self.host_end):
            os.remove(self.host_end)
        p = self.wine.start(self.a.helfer, "host", str(w), str(h), str(x), str(y),
                            env={"TESSAREN_E2E_HOST_ENDE": win_path(self.host_end)})
        line = p.stdout.readline().decode().strip()
        check(line.isdigit(), "preview host did not start")
        return p, int(line)

    def check_preview_face(self, ox, oy, w, h, name=None):
        """Black over the whole area, the icon at its centre, nothing else."""
        ix, iy = (w - 32) // 2, (h - 32) // 2

        def face():
            px = self.x.pixels(ox, oy, w, h)
            lit = [(x, y) for y in range(h) for x in range(w) if px[y][x] != (0, 0, 0)]
            if not lit:
                return None
            xs, ys = [p[0] for p in lit], [p[1] for p in lit]
            return (min(xs), min(ys), max(xs), max(ys), len(lit))
        box = poll(lambda: (lambda b: b if b and b[0] == ix and b[1] == iy else None)(face()), 15, 0.2)
        if name:
            self.shot(name)
        got = face()
        check(box, "preview face wrong: lit pixels span %r, icon expected at %d,%d" % (got, ix, iy))
        check(box[2] < ix + 32 and box[3] < iy + 32, "pixels lit outside the icon: %r" % (box,))

    def group_vorschau(self):
        for w in (152, 153):
            def one(w=w):
                hp, h = self.host(w, 112)
                p = self.start_scr("/p", str(h))
                kids = poll(lambda: [k for k in self.windows(kinder=h) if k.cls == FORM_CLASS and k.visible], 20, 0.2)
                check(kids, "no preview child in the host")
                k = kids[0]
                check((k.x, k.y, k.w, k.h) == (300, 200, w, 112), "preview child at %r" % k)
                check(k.style & WS_CHILD and not (k.style & WS_CAPTION), "preview not a borderless child: %r" % k)
                # Wine draws no child window of another process on the X
                # screen, so the face itself is read in the top-level preview
                # below; here the window's place, kind and life are checked.
                if w == 152:
                    self.shot("vorschau-host-%d" % w)
                check(not self.app_windows_visible(), "application window visible (taskbar button)")
                check(self.alive(p), "preview ended by itself")
                # The preview goes when its host window goes.
                open(self.host_end, "w").write("x")
                check(self.ended(hp, 10) is not None, "host did not end")
                rc = self.ended(p, 15)
                check(rc is not None, "the preview outlived its host")
            self.case("vorschau /p H in a %d x 112 host: a borderless child filling the host, gone with the host" % w, one)

        def killed_host():
            hp, h = self.host(152, 112)
            p = self.start_scr("/p", str(h))
            check(poll(lambda: [k for k in self.windows(kinder=h) if k.cls == FORM_CLASS and k.visible], 20, 0.2),
                  "no preview child in the host")
            # A host process that is killed takes its windows without a word
            # to the preview's form: the preview must see it by itself.
            self.kill(hp)
            rc = self.ended(p, 15)
            check(rc == 0, "the preview outlived its killed host (%r)" % rc)
            self.saver_starts_and_ends()
        self.case("vorschau: a killed host ends the preview, and a saver run starts afterwards", killed_host)

        def no_host():
            hp, gone = self.host(152, 112)
            open(self.host_end, "w").write("x")
            check(self.ended(hp, 10) is not None, "host did not end")
            for h in ["abc", "0", "-1", "99999999999999999999", "7", str(gone)]:
                t0 = time.monotonic()
                p = self.start_scr("/p", h)
                rc = self.ended(p, 15)
                check(rc == 0, "/p %s did not end with 0 (%r)" % (h, rc))
                check(time.monotonic() - t0 < 10, "/p %s took too long to end" % h)
                check(not self.forms(), "/p %s left a window: %r" % (h, self.forms()))
            self.saver_starts_and_ends()
        self.case("vorschau /p without a host window (abc, 0, -1, out of range, no window, a window gone) ends at once "
                  "with 0, and a saver run starts afterwards", no_host)

        def desktop_host():
            rc, out = self.wine.run(self.a.helfer, "desktop", timeout=30)
            desk = out.strip()
            check(rc == 0 and desk.isdigit(), "no desktop handle (%r)" % out)
            p = self.start_scr("/p", desk)
            f = self.wait_form(lambda w: (w.w, w.h) == (SCREEN_W, SCREEN_H), what="preview in the desktop")
            check(f.style & WS_CHILD and not (f.style & WS_CAPTION), "preview not a borderless child: %r" % f)
            self.check_preview_face(0, 0, SCREEN_W, SCREEN_H, name="vorschau")
            check(stays(lambda: self.alive(p), 1.0), "preview in the desktop ended")
        # Wine shows no child window of another process on the X screen; the
        # desktop's children are its top-level windows, so a preview hosted
        # by the desktop shows its face where it can be read back.
        self.case("vorschau /p <desktop>: black, icon at the centre, no labels", desktop_host)

    def group_passwort(self):
        log = os.path.join(self.work, "provider.log")

        def with_provider():
            if os.path.exists(log):
                os.remove(log)
            self.wine.install(self.a.mpr, "mpr.dll")
            try:
                p = self.start_scr("/a", "1234", env={"WINEDLLOVERRIDES": "mscoree,mshtml=;mpr=n",
                                                      "TESSAREN_E2E_LOG": win_path(log)})
                rc = self.ended(p, 20)
                check(rc == 0, "password change did not end with 0 (%r)" % rc)
                lines = open(log).read().split("\n") if os.path.exists(log) else []
                check("change SCRSAVE 1234 0 0" in lines, "provider not called as expected: %r" % lines)
            finally:
                self.wine.uninstall("mpr.dll")
        self.case("passwort /a 1234 calls PwdChangePasswordA(SCRSAVE, 1234, 0, 0) and ends", with_provider)

        def without_provider():
            p = self.start_scr("/a", "1234", env={"WINEDLLOVERRIDES": "mscoree,mshtml=;mpr="})
            rc = self.ended(p, 20)
            check(rc == 0, "password change without provider did not end with 0 (%r)" % rc)
        self.case("passwort /a 1234 without a provider ends", without_provider)

    def group_schliessen(self):
        log = os.path.join(self.work, "provider.log")
        answer = os.path.join(self.work, "antwort")
        hold = os.path.join(self.work, "warten")
        env = {"TESSAREN_E2E_LOG": win_path(log), "TESSAREN_E2E_ANTWORT": win_path(answer),
               "TESSAREN_E2E_WARTEN": win_path(hold)}
        key = r"HKCU\Control Panel\Desktop"

        def setup(value, provider=True, ans="0"):
            for f in (log, hold):
                if os.path.exists(f):
                    os.remove(f)
            open(answer, "w").write(ans)
            self.wine.reg("delete", key, "/v", "ScreenSaveUsePassword", "/f")
            if value is not None:
                kind, data = value
                check(self.wine.reg("add", key, "/v", "ScreenSaveUsePassword", "/t", kind, "/d", data, "/f") == 0,
                      "reg add failed")
            if provider:
                self.wine.install(self.a.cpl, "password.cpl")
            else:
                self.wine.uninstall("password.cpl")

        def calls():
            if not os.path.exists(log):
                return []
            return [l for l in open(log).read().split("\n") if l.startswith("verify ")]

        def start_saver():
            p = self.start_scr("/s", env=env)
            self.saver_up(p, ["/s"])
            self.focus_saver()
            return p

        def refused_then_accepted():
            setup(("REG_DWORD", "1"), ans="0")
            p = start_saver()
            self.xdo("key", "a")
            check(poll(lambda: len(calls()) == 1, 10), "no password check")
            check(poll(lambda: os.path.exists(log) and "verify-ende 0" in open(log).read(), 10), "check not ended")
            check(stays(lambda: self.alive(p), 1.2), "refused password closed the saver")
            check(not self.cursor_showing(), "cursor shown after a refused password")
            open(answer, "w").write("1")
            self.focus_saver()
            self.xdo("key", "b")
            rc = self.ended(p, 10)
            check(len(calls()) == 2, "second key did not ask again: %r" % calls())
            check(rc == 0, "accepted password did not close the saver (%r)" % rc)
        self.case("schliessen: refused keeps the saver hidden-cursor, a later key asks again, accepted closes",
                  refused_then_accepted)

        def one_at_a_time():
            setup(("REG_DWORD", "1"), ans="0")
            open(hold, "w").write("x")
            p = start_saver()
            self.xdo("key", "a")
            check(poll(lambda: len(calls()) == 1, 10), "no password check")
            # While the dialog waits: more keys and pointer moves over several polls.
            self.xdo("mousemove_relative", "5", "5")
            self.xdo("key", "c")
            check(stays(lambda: len(calls()) == 1, 1.5), "a second close query started: %r" % calls())
            self.xdo("mousemove_relative", "5", "5")
            os.remove(hold)
            check(poll(lambda: "verify-ende 0" in open(log).read(), 10), "check not ended")
            check(self.alive(p), "refused check closed the saver")
            open(answer, "w").write("1")
            self.focus_saver()
            self.xdo("key", "d")
            check(self.ended(p, 10) == 0, "the saver did not close")
        self.case("schliessen: one close query at a time while the dialog waits", one_at_a_time)

        def alt_f4():
            setup(("REG_DWORD", "1"), ans="0")
            p = start_saver()
            self.xdo("key", "alt+F4")
            check(poll(lambda: len(calls()) == 1, 10), "Alt+F4 did not ask for the password")
            check(stays(lambda: self.alive(p), 1.2), "Alt+F4 closed the saver past a refused password")
            open(answer, "w").write("1")
            self.focus_saver()
            self.xdo("key", "alt+F4")
            check(self.ended(p, 10) == 0, "Alt+F4 with the password accepted did not close the saver")
        self.case("schliessen: Alt+F4 is a close request like a key, through the password check", alt_f4)

        def saver_handles(p):
            form = self.wait_form(lambda w: w.w >= SCREEN_W and w.h >= SCREEN_H, what="saver window")
            apps = [w for w in self.windows() if w.cls == "TessarenAnwendung" and w.pid == form.pid]
            check(apps, "no application window of the saver")
            return form.hwnd, apps[0].hwnd

        def send(hwnd, msg, w=0, l=0):
            rc, _ = self.wine.run(self.a.helfer, "senden", str(hwnd), str(msg), str(w), str(l), timeout=30)
            check(rc == 0, "message %d could not be posted" % msg)

        WM_CLOSE, WM_QUERYENDSESSION, WM_ENDSESSION = 0x10, 0x11, 0x16

        def foreign_close():
            setup(("REG_DWORD", "1"), ans="0")
            p = start_saver()
            form, app = saver_handles(p)
            for n, target in enumerate([form, app], start=1):
                send(target, WM_CLOSE)
                check(poll(lambda n=n: len(calls()) == n, 10), "WM_CLOSE from another process did not ask: %r" % calls())
                check(poll(lambda n=n: open(log).read().count("verify-ende 0") == n, 10), "check not ended")
                check(stays(lambda: self.alive(p), 1.2), "WM_CLOSE closed the saver past a refused password")
            check(not self.cursor_showing(), "cursor shown after a refused password")
            open(answer, "w").write("1")
            send(form, WM_CLOSE)
            check(self.ended(p, 10) == 0, "WM_CLOSE with the password accepted did not close the saver")
            check(len(calls()) == 3, "password checks: %r" % calls())
        self.case("schliessen: WM_CLOSE posted by another process to the form or the application window asks "
                  "for the password", foreign_close)

        def session_end():
            setup(("REG_DWORD", "1"), ans="0")
            p = start_saver()
            form, _ = saver_handles(p)
            rc, out = self.wine.run(self.a.helfer, "fragen", str(form), str(WM_QUERYENDSESSION), "0", "0", timeout=30)
            check(rc == 0 and out.strip() == "antwort 1", "the saver did not let the session end: %r %r" % (rc, out))
            send(form, WM_ENDSESSION, 1, 0)
            check(self.ended(p, 10) == 0, "the saver did not end with the session")
            check(calls() == [], "the session end asked for the password: %r" % calls())
        self.case("schliessen: logoff and shutdown are never blocked by the password", session_end)

        for name, value, provider, asks in [
            ("value 0", ("REG_DWORD", "0"), True, False),
            ("value absent", None, True, False),
            ("provider missing", ("REG_DWORD", "1"), False, False),
            ("string value 1", ("REG_SZ", "1"), True, True),
            ("string value 0", ("REG_SZ", "0"), True, False),
            ("binary value fails closed", ("REG_BINARY", "01"), True, True),
        ]:
            def one(value=value, provider=provider, asks=asks):
                setup(value, provider=provider, ans="1")
                p = start_saver()
                self.xdo("key", "a")
                rc = self.ended(p, 10)
                check(rc == 0, "the saver did not close (%r)" % rc)
                check(len(calls()) == (1 if asks else 0), "password checks: %r" % calls())
            self.case("schliessen: %s %s" % (name, "asks" if asks else "closes without a dialog"), one)

    def group_eingaben(self):
        """Bad command lines reach one of the modes and never crash."""
        def saver(*args):
            def one():
                p = self.start_scr(*args)
                self.saver_up(p, list(args))
                self.focus_saver()
                self.xdo("key", "q")
                check(self.ended(p, 10) == 0, "the saver did not end with 0")
            return one

        def preview_ends(*args):
            def one():
                p = self.start_scr(*args)
                check(self.ended(p, 15) == 0, "the preview without a host did not end with 0")
                check(not self.forms(), "the preview without a host left a window")
            return one

        def config(*args):
            def one():
                p = self.start_scr(*args)
                self.wait_form(lambda w: w.title == "Konfiguration" and w.cw == 305, what="dialog")
                check(stays(lambda: self.alive(p), 0.5), "the dialog ended")
            return one
        self.case("eingaben: a 20000-character argument gives the saver", saver("x" * 20000))
        self.case("eingaben: non-ASCII switch /ä gives the saver", saver("/\u00e4", "\u00fc\u00df"))
        self.case("eingaben: quotes \"/s\" give the saver", saver('"/s"'))
        self.case("eingaben: /p with an out-of-range number ends at once", preview_ends("/p", "99999999999999999999"))
        self.case("eingaben: /p with a number that is no window ends at once", preview_ends("/p", "7"))
        self.case("eingaben: /c with trailing garbage gives the configuration", config("/c\u00e4\"", "-1", "$$$"))

    # ---- the logo animation on the saver face ------------------------------------
    def frame(self):
        t0 = time.monotonic()
        raw, bpp = self.x.raw(0, 0, SCREEN_W, SCREEN_H)
        return Frame(t0, time.monotonic(), raw, bpp)

    def x11_white(self):
        self.x.x11.XWhitePixel.restype = ctypes.c_ulong
        self.x.x11.XWhitePixel.argtypes = [ctypes.c_void_p, ctypes.c_int]
        return self.x.x11.XWhitePixel(ctypes.c_void_p(self.x.dpy), 0)

    def logo_shot(self, fr, name):
        fr.save_png(os.path.join(self.a.screenshots, "win%d-logo%d-%s.png" % (self.bits, self.a.depth, name)))

    def saver_window(self, p):
        self.wait_form(lambda w: (w.x, w.y, w.w, w.h) == (0, 0, SCREEN_W, SCREEN_H), what="saver window")
        check(self.alive(p), "saver ended by itself")

    def preview_xwin(self):
        p = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", "tessarenbss"], env=self.wine.env,
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        return [int(x) for x in p.stdout.split()]

    def fade_oracle(self):
        """Builds the native fade oracle in the native build tree; None when there is none."""
        native = self.a.native
        if not native or not os.path.exists(os.path.join(native, "CMakeCache.txt")):
            return None
        import fcntl
        with open(os.path.join(native, ".e2e-oracle.lock"), "w") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)  # the other build's logo groups build it too
            r = subprocess.run(["cmake", "--build", native, "--target", "e2e_fade_oracle"], stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, timeout=600)
        check(r.returncode == 0, "the fade oracle did not build:\n%s" % r.stdout.decode("utf-8", "replace")[-2000:])
        return os.path.join(native, "tests", "e2e", "e2e_fade_oracle")

    def oracle_says(self, tool, fr):
        """(alpha, x, y) when the frame is the library's fade draw, else the oracle's report."""
        path = os.path.join(self.work, "frame.raw")
        open(path, "wb").write(fr.raw)
        fmt = "x8r8g8b8" if fr.bpp == 4 else "r5g6b5"
        try:
            r = subprocess.run([tool, self.a.logo, fmt, path, str(SCREEN_W), str(SCREEN_H)], stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, timeout=60)
        except subprocess.TimeoutExpired:
            raise Failure("the fade oracle did not finish within 60 s on %s" % path)
        out = r.stdout.decode("utf-8", "replace")
        check(r.returncode in (0, 1), "the fade oracle failed (%d): %s" % (r.returncode, out))
        for l in out.splitlines():
            if l.startswith("match "):
                return tuple(int(v) for v in l.split()[1:])
        return out.strip()

    def group_logo(self):
        depth = self.a.depth
        (bl, bt, br, bb), (lw, lh) = bitmap_box(self.a.logo)
        check((lw, lh) == (600, 173), "logo bitmap is %dx%d" % (lw, lh))
        # The turned logo never reaches beyond its diagonal.
        diagonal = int((lw * lw + lh * lh) ** 0.5) + 2

        def on_black(fr):
            check(fr.width <= diagonal and fr.height <= diagonal,
                  "non-black pixels beyond the logo: box %r (the screen is not black around it)" % (fr.box,))

        def flat(fr):
            return fr.box is not None and fr.width <= lw and fr.height <= lh

        def far(a, b, d=12):
            return max(abs(a[0] - b[0]), abs(a[1] - b[1])) > d

        logo_lit = bitmap_lit(self.a.logo)

        def only_logo(fr, centre=None):
            """The logo and nothing else: a fade frame's pixels lie in one logo box; a turned
            logo's in the disc it sweeps about its centre. Black everywhere else."""
            if fr.box is None or flat(fr):
                return True
            if centre is None:
                return False
            cx, cy = centre
            # The place is seen through a dim frame, whose box may be a little small.
            r2 = (diagonal / 2 + 16) ** 2
            line = SCREEN_W * fr.bpp
            for y in range(fr.box[1], fr.box[3]):
                row = fr.raw[y * line:(y + 1) * line]
                rest = row.lstrip(b"\0")
                if not rest:
                    continue
                left = (line - len(rest)) // fr.bpp
                right = (len(row.rstrip(b"\0")) + fr.bpp - 1) // fr.bpp - 1
                # The row's outermost pixels inside the disc: all between are too.
                for x in (left, right):
                    if (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 > r2:
                        return False
            # Turning keeps the logo's area: more lit pixels than it has are
            # earlier frames left standing.
            lit = SCREEN_W * SCREEN_H - memoryview(fr.raw).cast("I" if fr.bpp == 4 else "H").tolist().count(0)
            return lit <= logo_lit * 115 // 100

        def animation():
            p = self.start_scr("/s")
            self.saver_window(p)
            seen = {"first": None, "peaks": [], "fell": None, "moved": None, "spun": None, "tall": None, "turned": 0}

            def look():
                fr = self.frame()
                if fr.box is None:
                    return False
                on_black(fr)
                moved = seen["moved"]
                check(only_logo(fr, moved and moved.centre),
                      "pixels outside the logo's box: box %r (fade box %r)" % (fr.box, moved and moved.box))
                if seen["first"] is None:
                    check(flat(fr), "first logo frame is not a flat logo: box %r" % (fr.box,))
                    check(fr.width >= (br - bl) * 9 // 10 and fr.height >= (bb - bt) * 9 // 10,
                          "first logo frame box %r is far smaller than the logo's %r" % (fr.box, (bl, bt, br, bb)))
                    seen["first"] = fr
                first = seen["first"]
                if seen["moved"] is None and flat(fr) and not far(fr.centre, first.centre):
                    pk = fr.peak()
                    if not seen["peaks"] or pk != seen["peaks"][-1]:
                        seen["peaks"].append(pk)
                    if len(seen["peaks"]) >= 3 and seen["fell"] is None:
                        pks = seen["peaks"]
                        check(all(a > b for a, b in zip(pks, pks[1:])),
                              "opacity at the first place did not fall steadily: peaks %r" % pks)
                        seen["fell"] = fr
                elif seen["moved"] is None and flat(fr):
                    check(seen["fell"] is not None,
                          "the logo moved before its fade-out was seen: peaks %r, box %r -> %r"
                          % (seen["peaks"], first.box, fr.box))
                    seen["moved"] = fr
                elif fr.height > lh and seen["spun"] is None:
                    check(seen["moved"] is not None, "the logo turned before it moved: box %r" % (fr.box,))
                    seen["spun"] = fr
                elif not flat(fr) and seen["spun"] is not None:
                    # Turned frames well into the spin (it lasts 255 ticks):
                    # earlier ones must not stand beside them.
                    seen["turned"] += 1
                    if seen["turned"] >= 15:
                        seen["tall"] = fr
                return seen["tall"] is not None
            done = poll(look, 40, step=0.02)
            check(done, "not all seen within 40 s: first %r, peaks %r, moved %r, spun %r" % (
                seen["first"] and seen["first"].box, seen["peaks"], seen["moved"] and seen["moved"].box,
                seen["spun"] and seen["spun"].box))
            check(self.alive(p), "the saver ended")
            t0 = seen["first"].t0
            print("  first box %r; fade peaks %r; moved to %r after %.1f s; turned (box %r) after %.1f s" % (
                seen["first"].box, seen["peaks"], seen["moved"].box, seen["moved"].t1 - t0, seen["spun"].box,
                seen["spun"].t1 - t0))
            self.focus_saver()
            self.xdo("key", "x")
            check(self.ended(p, 10) == 0, "a key did not end the saver with 0")
            self.logo_shot(seen["first"], "first")
            self.logo_shot(seen["moved"], "moved")
            self.logo_shot(seen["spun"], "spin")
            self.logo_shot(seen["tall"], "spin-later")
        if depth != 8:
            self.case("logo %d-bit: the saver shows the logo on black and nothing else, it fades out, reappears"
                      " elsewhere, turns" % depth, animation)

        def uncovered():
            p = self.start_scr("/s")
            self.saver_window(p)
            check(poll(lambda: self.frame().box is not None, 10, step=0.05), "no logo shown")
            white = self.x11_white()
            win = self.x.cover(0, 0, SCREEN_W, SCREEN_H, white)
            try:
                # The cover is on top: most of the screen is its colour now.
                check(poll(lambda: (lambda fr: fr.box == (0, 0, SCREEN_W, SCREEN_H))(self.frame()), 5, step=0.05),
                      "the covering window does not show")
                time.sleep(0.3)
            finally:
                self.x.uncover(win)
            # Uncovered, the saver's window is repainted whole: nothing of the
            # cover stays, only the logo on black.
            fr = poll(lambda: (lambda f: f if f.box is not None and f.width <= diagonal and f.height <= diagonal
                               else None)(self.frame()), 5, step=0.05)
            check(fr, "the uncovered saver window was not repainted whole: box %r" % (self.frame().box,))
            self.logo_shot(fr, "uncovered")
            check(self.alive(p), "the saver ended")
        if depth != 8:
            self.case("logo %d-bit: a window shown over the saver and closed again leaves the saver repainted whole"
                      % depth, uncovered)

        def oracle():
            tool = self.fade_oracle()
            if tool is None:
                raise Skipped("no native build at %s: configure and build the linux preset first" % self.a.native)
            p = self.start_scr("/s")
            self.saver_window(p)
            # Frames of the first fade-out: the spin is at least 170 ticks away.
            tries = []

            first = None
            while not first and len(tries) < 3:
                fr = poll(lambda: (lambda f: f if flat(f) else None)(self.frame()), 10, step=0.02)
                check(fr, "no logo frame within 10 s")
                got = self.oracle_says(tool, fr)
                tries.append((fr, got))
                first = (fr, got) if isinstance(got, tuple) else None
            if not first:
                self.logo_shot(tries[-1][0], "oracle-differs")
                raise Failure("no frame is the library's fade draw: %s" % "; ".join(t[1] for t in tries[-3:]))
            fa, (a1, x1, y1) = first
            self.logo_shot(fa, "oracle")
            check(a1 % 3 == 0, "opacity %d of a fade frame is no multiple of 3" % a1)
            check(0 <= x1 < 1024 - 600 and 0 <= y1 < 768 - 173,
                  "logo at %d, %d: outside 0 .. 423, 0 .. 594" % (x1, y1))
            # A second frame 1.5 s later: the ticks between the two came at
            # least 30 ms apart.
            poll(lambda: time.monotonic() > fa.t1 + 1.5, 3)
            second = None
            for _ in range(3):
                fr = poll(lambda: (lambda f: f if flat(f) else None)(self.frame()), 10, step=0.02)
                check(fr, "no logo frame within 10 s")
                got = self.oracle_says(tool, fr)
                if isinstance(got, tuple):
                    second = (fr, got)
                    break
            check(second, "the second frame is not the library's fade draw: %s" % (got,))
            fb, (a2, x2, y2) = second
            check(a2 % 3 == 0, "opacity %d of a fade frame is no multiple of 3" % a2)
            if (x2, y2) == (x1, y1):
                check(a2 < a1, "at the first place the opacity went from %d to %d" % (a1, a2))
                ticks = (a1 - a2) // 3
            else:
                ticks = a1 // 3 + a2 // 3  # down to 0, then up at the new place
            took = fb.t1 - fa.t0
            print("  fade frames: opacity %d at %d, %d, then %d at %d, %d, %d ticks within %.2f s" % (
                a1, x1, y1, a2, x2, y2, ticks, took))
            check(took >= 0.030 * (ticks - 2),
                  "%d ticks within %.2f s: less than 30 ms from one tick to the next" % (ticks, took))
            check(self.alive(p), "the saver ended")
        if depth != 8:
            self.case("logo %d-bit: a fade frame on screen is exactly the library's draw; ticks 30 ms apart"
                      % depth, oracle)

        def still(area, duration):
            """The area's pixels stay as they are for the duration; outside it the root shows."""
            x0, y0, x1, y1 = area
            root = self.x.root_pixel().to_bytes(4, "little")
            first = self.frame()
            rp = root[:first.bpp]
            line = SCREEN_W * first.bpp

            def outside_root(fr):
                for y in range(SCREEN_H):
                    row = fr.raw[y * line:(y + 1) * line]
                    if y0 <= y < y1:
                        if row[:x0 * fr.bpp] != rp * x0 or row[x1 * fr.bpp:] != rp * (SCREEN_W - x1):
                            return False
                    elif row != rp * SCREEN_W:
                        return False
                return True

            def inside(fr):
                return [fr.raw[y * line + x0 * fr.bpp:y * line + x1 * fr.bpp] for y in range(y0, y1)]
            check(outside_root(first), "pixels drawn outside the window %r" % (area,))
            ref = inside(first)
            ok = stays(lambda: (lambda fr: outside_root(fr) and inside(fr) == ref)(self.frame()), duration, step=0.1)
            check(ok, "the screen changed within %.0f s" % duration)
            return first

        def configuration():
            p = self.start_scr()
            f = self.wait_form(lambda w: w.title == "Konfiguration" and w.cw == 305, what="configuration dialog")

            def painted():
                px = self.x.pixels(f.cx, f.cy, 305, 121)
                return px[115][5][0] > 150 and sum(1 for row in px[8:21] for c in row[8:297] if max(c) < 80) > 40
            check(poll(painted, 10, step=0.2), "dialog not painted")
            # Active, so that the frame timer ticks behind the dialog.
            xids = self.xid_for(title="Konfiguration")
            check(xids, "no X window titled Konfiguration")
            self.xdo("windowfocus", "--sync", xids[0])
            fr = still((f.x, f.y, f.x + f.w, f.y + f.h), 3.0)
            colours = {fr.raw[(y * SCREEN_W + x) * 4:(y * SCREEN_W + x) * 4 + 3]
                       for y in range(f.cy, f.cy + 121) for x in range(f.cx, f.cx + 305)}
            # Grey face, text, the 16-colour icon: nothing like the logo's hues.
            check(len(colours) <= 24, "%d colours in the dialog" % len(colours))
            check(self.alive(p), "the dialog ended")
        if depth == 24:
            self.case("logo: the configuration face shows its dialog only, unchanged over 3 s", configuration)

        def preview():
            rc, out = self.wine.run(self.a.helfer, "desktop", timeout=30)
            check(rc == 0 and out.strip().isdigit(), "no desktop handle (%r)" % out)
            p = self.start_scr("/p", out.strip())
            f = self.wait_form(lambda w: (w.w, w.h) == (SCREEN_W, SCREEN_H), what="preview in the desktop")
            self.check_preview_face(f.x, f.y, f.w, f.h)
            xids = self.xid_for(pid=p.pid) or poll(self.preview_xwin, 10, step=0.2)
            check(xids, "no X window for the preview")
            self.xdo("windowfocus", "--sync", xids[0])
            still((f.x, f.y, f.x + f.w, f.y + f.h), 3.0)
            self.check_preview_face(f.x, f.y, f.w, f.h)
            check(self.alive(p), "the preview ended")
        if depth == 24:
            self.case("logo: the preview face (hosted by the desktop) stays black with its icon over 3 s", preview)

        def refused():
            log = os.path.join(self.work, "provider.log")
            answer = os.path.join(self.work, "antwort")
            for fpath in (log,):
                if os.path.exists(fpath):
                    os.remove(fpath)
            open(answer, "w").write("0")
            key = r"HKCU\Control Panel\Desktop"
            check(self.wine.reg("add", key, "/v", "ScreenSaveUsePassword", "/t", "REG_DWORD", "/d", "1", "/f") == 0,
                  "reg add failed")
            self.wine.install(self.a.cpl, "password.cpl")
            try:
                p = self.start_scr("/s", env={"TESSAREN_E2E_LOG": win_path(log),
                                              "TESSAREN_E2E_ANTWORT": win_path(answer)})
                self.saver_window(p)
                self.focus_saver()
                # A bright frame, some ticks away from the one blank frame of a cycle.
                check(poll(lambda: self.frame().peak() >= 60, 15, step=0.05), "no logo shown")
                self.xdo("key", "a")
                check(poll(lambda: os.path.exists(log) and "verify-ende 0" in open(log).read(), 10),
                      "no refused password check")
                check(self.alive(p), "a refused password closed the saver")
                # The close query stopped the frame timer; the frame shown now stays.
                a = self.frame()
                check(stays(lambda: self.alive(p) and self.frame().raw == a.raw, 3.0, step=0.2),
                      "the frame changed after the refused password")
                print("  frame after the refusal: box %r" % (a.box,))
                check(a.box is not None, "the screen went black after the refused password")
                self.logo_shot(a, "refused")
                open(answer, "w").write("1")
                self.focus_saver()
                self.xdo("key", "b")
                check(self.ended(p, 10) == 0, "an accepted password did not close the saver with 0")
            finally:
                self.wine.reg("delete", key, "/v", "ScreenSaveUsePassword", "/f")
                self.wine.uninstall("password.cpl")
        if depth == 24:
            self.case("logo: after a refused password the last frame stays unchanged for 3 s", refused)

        # Preview hosts narrower than 2 pixels or lower than the logo: the
        # animation's start runs on the hidden display control of that size.
        for w, h in [(1, 1), (1, 200), (600, 20), (599, 85)]:
            def small_host(w=w, h=h):
                hp, hwnd = self.host(w, h)
                p = self.start_scr("/p", str(hwnd))
                check(poll(lambda: [k for k in self.windows(kinder=hwnd) if k.cls == FORM_CLASS], 20, 0.2),
                      "no preview child in the host")
                check(stays(lambda: self.alive(p), 2.0, step=0.2), "the preview ended by itself")
                open(self.host_end, "w").write("x")
                check(self.ended(hp, 10) is not None, "host did not end")
                rc = self.ended(p, 15)
                check(rc == 0, "the preview did not end with 0 after its host (%r)" % rc)
            if depth == 24:
                self.case("logo: preview in a %d x %d host runs and ends with its host" % (w, h), small_host)

        def answers():
            rc, out = self.wine.run(self.a.helfer, "tiefe", timeout=30)
            want = {8: 8, 16: 16, 24: 32}[depth]
            check(rc == 0 and out.split() == ["bits", str(want)],
                  "the %d-bit screen is not a %d-bit display to programs: %r" % (depth, want, out))
            p = self.start_scr("/s")
            self.saver_window(p)
            # Whatever the display's colours, the frames keep changing.
            a = self.frame()
            check(poll(lambda: self.frame().raw != a.raw, 10, step=0.1), "the screen did not change within 10 s")
            check(stays(lambda: self.alive(p), 4.0, step=0.2), "the saver ended by itself")
            self.shot("logo%d-running" % depth)
            self.focus_saver()
            self.xdo("key", "x")
            check(self.ended(p, 10) == 0, "a key did not end the saver with 0")
        self.case("logo %d-bit screen, %d bits per pixel to programs: the saver animates, runs 4 s more and still closes"
                  " on a key with 0" % (depth, {8: 8, 16: 16, 24: 32}[depth]), answers)

    COVER_CLASS = "TessarenAbdeckung"
    SECOND = (800, 600)

    def covers(self):
        return [w for w in self.windows() if w.cls == self.COVER_CLASS]

    def group_monitore(self):
        # Runs on two monitors (this group's X server has a second screen of
        # 800 x 600; Xvfb puts both at the origin, so the covers are checked
        # by size and style), then on one.
        rc, out = self.wine.run(self.a.helfer, "monitore", timeout=60)
        mons = [l.split()[1:] for l in out.splitlines() if l.startswith("monitor ")]
        check(len(mons) == 2, "Wine does not report two monitors: %r" % out)

        def cover_up():
            cs = poll(lambda: [c for c in self.covers() if c.visible], 20, step=0.2)
            check(len(cs) == 1, "not exactly one cover window: %r" % self.covers())
            c = cs[0]
            check((c.w, c.h) == self.SECOND and (c.cw, c.ch) == self.SECOND, "cover not of the second monitor's size: %r" % c)
            check(c.style & WS_POPUP and not (c.style & (WS_CAPTION | WS_CHILD)), "cover has a border: %r" % c)
            check(c.exstyle & WS_EX_TOPMOST, "cover not topmost: %r" % c)
            check(c.exstyle & WS_EX_TOOLWINDOW, "cover would show on the taskbar: %r" % c)
            return c

        def all_gone():
            return not self.forms(visible_only=False) and not self.covers()

        def key_on_saver():
            p = self.start_scr("/s")
            self.saver_up(p, ["/s"])
            cover_up()
            # The saver window is drawn above the cover where they overlap.
            ws = [w for w in self.windows() if w.visible and w.cls in (FORM_CLASS, self.COVER_CLASS)]
            check(ws[0].cls == FORM_CLASS, "the cover lies above the saver window: %r" % ws)
            self.shot("monitore")
            # A display-change notice with the monitors unchanged keeps the
            # cover as it is (no second one, no new window).
            c0 = cover_up()
            wache = [w for w in self.windows() if w.cls == "TessarenAnzeigeWache"]
            check(len(wache) == 1 and not wache[0].visible, "no hidden display-change watch: %r" % wache)
            rc, _ = self.wine.run(self.a.helfer, "senden", str(wache[0].hwnd), "126", "32", str(768 << 16 | 1024),
                                  timeout=30)
            check(rc == 0, "the notice could not be posted")
            check(stays(lambda: [c.hwnd for c in self.covers()] == [c0.hwnd], 1.5),
                  "the covers changed on a notice without a change: %r" % self.covers())
            self.focus_saver()
            self.xdo("key", "a")
            check(self.ended(p, 10) == 0, "a key did not end the saver with 0")
            check(poll(all_gone, 10, step=0.2), "windows left after the end: %r" % self.windows())
        self.case("monitore: two monitors, the saver run makes one cover of the second's size; a key ends both",
                  key_on_saver)

        def key_on_cover():
            # Only the cover's own window procedure sees a key while the
            # cover has the focus. (A pointer move cannot be put over the
            # cover alone here: the saver window lies above it, both at the
            # origin.)
            p = self.start_scr("/s")
            self.saver_up(p, ["/s"])
            cover_up()
            xids = poll(self.cover_xwin, 10, step=0.2)
            check(xids, "no X window for the cover")
            self.xdo("windowfocus", "--sync", xids[0])
            for key in ["shift", "F5"]:
                self.xdo("key", key)
                check(stays(lambda: self.alive(p), 0.6), "%s over the cover ended the saver" % key)
            self.xdo("key", "x")
            check(self.ended(p, 10) == 0, "a key over the cover did not end the saver with 0")
            check(poll(all_gone, 10, step=0.2), "windows left after the end: %r" % self.windows())
        self.case("monitore: a character key over the cover ends the saver, keys without one do not", key_on_cover)

        def other_modes():
            # One after the other: a second copy would end at once.
            p = self.start_scr("/c")
            self.wait_form(lambda w: w.title == "Konfiguration", what="configuration dialog")
            check(stays(lambda: not self.covers(), 1.5), "the configuration made a cover: %r" % self.covers())
            check(self.alive(p), "the configuration ended")
            self.kill(p)
            host = self.wine.start(self.a.helfer, "host", "152", "112", "300", "200")
            h = host.stdout.readline().decode().strip()
            check(h.isdigit(), "host did not start")
            v = self.start_scr("/p", h)
            check(poll(lambda: self.windows(kinder=h), 20, 0.2), "no preview in its host")
            check(stays(lambda: not self.covers(), 1.5), "the preview made a cover: %r" % self.covers())
            check(self.alive(v), "the preview ended")
        self.case("monitore: configuration and preview make no cover", other_modes)

        def single():
            # A screen of its own with one monitor.
            self.wine.stop_all()
            self.x.stop()
            self.x = XServer(self.a.depth)
            self.x.start()
            self.wine.env["DISPLAY"] = self.x.name
            self.wine.run(self.a.helfer, "fenster", timeout=120)
            rc, out = self.wine.run(self.a.helfer, "monitore", timeout=60)
            check(len([l for l in out.splitlines() if l.startswith("monitor ")]) == 1, "not one monitor: %r" % out)
            p = self.start_scr("/s")
            self.saver_up(p, ["/s"])
            check(stays(lambda: not self.covers(), 1.5), "a cover on a single monitor: %r" % self.covers())
            self.focus_saver()
            self.xdo("key", "a")
            check(self.ended(p, 10) == 0, "a key did not end the saver with 0")
        self.case("monitore: a single monitor makes no cover", single)

    # ---- pixels per inch
    LABEL1 = "Dieser Bildschirmschoner ben\\u00f6tigt noch keine Konfiguration."

    def text_width(self, height, weight, text):
        rc, out = self.wine.run(self.a.helfer, "textbreite", str(height), str(weight), text, timeout=60)
        check(rc == 0 and out.startswith("breite "), "text width unreadable (%r, %r)" % (rc, out))
        return int(out.split()[1])

    def dialog_layout(self, ppi):
        """The configuration dialog as it should be on a screen of ppi pixels per
        inch: its place, its client size (the design's, scaled, and wider where
        the first label's text needs it) and that label's text width."""
        def s(v):
            return int(v * ppi / 96 + 0.5)
        w1 = self.text_width(-s(11), 400, self.LABEL1)
        return (s(192), s(108)), (max(s(305), w1 + 2 * s(8)), s(121)), w1, s

    @staticmethod
    def ink(px, x0=0, x1=None):
        """The box of the dark pixels (text) of rows of pixels: (left, top, right, bottom)."""
        xs, ys = [], []
        for y, row in enumerate(px):
            d = [x for x, c in enumerate(row[x0:x1], x0) if max(c) < 80]
            if d:
                ys.append(y)
                xs += [d[0], d[-1] + 1]
        return (min(xs), min(ys), max(xs), max(ys) + 1) if xs else None

    def dialog_checked(self, ppi):
        """Shows the dialog and checks its size and the first two labels; returns their text boxes."""
        (x, y), (cw, ch), w1, s = self.dialog_layout(ppi)
        p = self.start_scr("/c")
        f = self.wait_form(lambda w: w.title == "Konfiguration", what="configuration dialog")
        check((f.x, f.y) == (x, y), "dialog at %d,%d, not %d,%d" % (f.x, f.y, x, y))
        check((f.cw, f.ch) == (cw, ch), "client %dx%d, not %dx%d" % (f.cw, f.ch, cw, ch))
        inks = []

        def painted():
            px = self.x.pixels(f.cx, f.cy, f.cw, f.ch)
            inks[:] = [self.ink(px[s(8):s(8) + s(13) + 2]), self.ink(px[s(32):s(32) + s(17) + 2], s(56))]
            return all(inks)
        check(poll(painted, 10, step=0.2), "dialog texts not visible")
        self.shot("konfiguration-%d" % ppi)
        l1 = inks[0]
        # The first label's text shows whole: all of its width, inside the
        # margins, centred in the dialog.
        # (The ink is a little narrower than the text: the glyphs' side bearings.)
        check(l1[2] - l1[0] >= w1 - max(4, w1 // 40), "first label cut off: ink %r of a text %d wide" % (l1, w1))
        check(l1[0] >= s(8) - 1 and l1[2] <= cw - s(8) + 1, "first label beyond the margins: %r in %d" % (l1, cw))
        check(abs(l1[0] + l1[2] - cw) <= 4, "first label not centred: %r in %d" % (l1, cw))
        self.kill(p)
        return f, inks

    def group_dpi(self):
        def manifest():
            rc, out = self.wine.run(self.a.helfer, "manifest", self.a.scr, timeout=60)
            check(rc == 0, "no manifest in the program (%d)" % rc)
            for want in ["<dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true/pm</dpiAware>",
                         ">PerMonitorV2, PerMonitor</dpiAwareness>", 'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"',
                         'publicKeyToken="6595b64144ccf1df"', 'level="asInvoker"',
                         '<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>',
                         '<supportedOS Id="{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"/>']:
                check(want in out, "manifest without %r" % want)
        self.case("dpi: the manifest declares per-monitor awareness, common controls 6 and the supported systems", manifest)

        def set_ppi(ppi):
            if ppi == 96:
                self.wine.reg("delete", r"HKCU\Control Panel\Desktop", "/v", "LogPixels", "/f")
            else:
                check(self.wine.reg("add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels", "/t", "REG_DWORD",
                                    "/d", str(ppi), "/f") == 0, "reg add failed")
            # The setting is read when the session starts.
            self.wine.stop_all()
            self.wine.run(self.a.helfer, "fenster", timeout=120)

        seen = {}

        def dialog(ppi):
            def one():
                set_ppi(ppi)
                seen[ppi] = self.dialog_checked(ppi)
                if ppi != 96 and 96 in seen:
                    # Positions, sizes and fonts by 1.5 over the design's 96.
                    (f0, (a0, b0)), (f1, (a1, b1)) = seen[96], seen[ppi]
                    r = ppi / 96
                    check(ppi == 144, "the bands below are those of 144 ppi")
                    for what, v0, v1 in [("window width", f0.w, f1.w), ("window height", f0.h, f1.h),
                                         ("first text height", a0[3] - a0[1], a1[3] - a1[1]),
                                         ("first text width", a0[2] - a0[0], a1[2] - a1[0]),
                                         ("bold text height", b0[3] - b0[1], b1[3] - b1[1]),
                                         ("bold text width", b0[2] - b0[0], b1[2] - b1[0]),
                                         ("bold text top", 32 + b0[1], 48 + b1[1])]:
                        check(abs(v1 / v0 - r) <= 0.12 * r, "%s %d at %d ppi against %d at 96" % (what, v1, ppi, v0))
            return one
        self.case("dpi 96: the dialog as designed, its texts whole", dialog(96))
        self.case("dpi 144: the dialog and its texts 1.5 times the design's, its texts whole", dialog(144))

        def saver():
            set_ppi(144)
            p = self.start_scr("/s")
            self.saver_up(p, ["/s"])
            # The logo at its own pixel size on a back surface of the screen's:
            # a frame shows it exactly as large as the picture.
            (bl, bt, br, bb), _ = bitmap_box(self.a.logo)
            frames = []

            def whole():
                fr = self.frame()
                frames[:] = [fr]
                return fr.box is not None and (fr.width, fr.height) == (br - bl, bb - bt)
            check(poll(whole, 20, step=0.1), "no frame with the logo at its own size (last box %r, picture %dx%d)"
                  % (frames[0].box if frames else None, br - bl, bb - bt))
            self.focus_saver()
            self.xdo("key", "x")
            check(self.ended(p, 10) == 0, "a key did not end the saver with 0")
        self.case("dpi 144: the saver covers the screen and draws the logo at its own pixel size", saver)

    # ---- the installer
    UNINST_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\TessarenBss"
    DESKTOP_KEY = r"HKCU\Control Panel\Desktop"
    INSTALLED_SCR = r"C:\windows\system32\TessarenBss.scr"

    @staticmethod
    def reg_values(wine, key, view=None):
        """The values of a registry key as name -> data, None when the key does not open.
        The system's own view unless view (32 or 64) says otherwise: "wine reg" is the
        32-bit reg.exe, which sees the 32-bit view of a 64-bit prefix."""
        import re
        if view is None:
            view = 64 if wine.env.get("WINEARCH") == "win64" else 32
        args = ["/reg:64"] if view == 64 else []
        rc, out = wine.run("reg", "query", key, *args, timeout=60)
        if rc != 0:
            return None
        vals = {}
        for line in out.splitlines():
            m = re.match(r"^\s+(\S.*?)\s{4}(REG_\w+)\s{4}(.*)$", line)
            if m:
                vals[m.group(1)] = m.group(3).strip()
        return vals

    def group_installer(self):
        def installed(wine, sysdir_name, scr, other_sysdir):
            """Silent install; checks files and entries, runs the installed saver; returns the uninstaller."""
            rc, _ = wine.run(self.a.setup, "/S", timeout=180)
            check(rc == 0, "the silent install ended with %r" % rc)
            drive_c = os.path.join(wine.prefix, "drive_c")
            dst = os.path.join(drive_c, "windows", sysdir_name, "TessarenBss.scr")
            check(os.path.isfile(dst), "no TessarenBss.scr in %s" % sysdir_name)
            check(open(dst, "rb").read() == open(scr, "rb").read(), "%s holds the wrong build of the saver" % sysdir_name)
            if other_sysdir:
                check(not os.path.exists(os.path.join(drive_c, "windows", other_sysdir, "TessarenBss.scr")),
                      "a saver in %s as well" % other_sysdir)
            entry = self.reg_values(wine, self.UNINST_KEY)
            check(entry is not None, "no uninstall entry")
            # By its Unix path: the 32-bit helper's System32 is the prefix's SysWOW64.
            rc, out = wine.run(self.a.helfer, "ressourcen", win_path(dst), timeout=60)
            res = dict(l.split("=", 1) for l in out.splitlines() if "=" in l)
            want = {"DisplayName": res.get("FileDescription"), "DisplayVersion": res.get("FileVersion"),
                    "Publisher": res.get("CompanyName"), "Comments": res.get("Comments")}
            for k, v in want.items():
                check(v and entry.get(k) == v, "uninstall entry %s is %r, not %r" % (k, entry.get(k), v))
            uninst = entry.get("UninstallString", "").strip('"')
            check(uninst.lower().endswith("\\deinstallieren.exe"), "uninstall string %r" % entry.get("UninstallString"))
            check(entry.get("QuietUninstallString", "").endswith(" /S"), "no quiet uninstall string: %r" % entry)
            desk = self.reg_values(wine, self.DESKTOP_KEY) or {}
            check(desk.get("SCRNSAVE.EXE", "").lower() == self.INSTALLED_SCR.lower(),
                  "SCRNSAVE.EXE is %r" % desk.get("SCRNSAVE.EXE"))
            check(desk.get("ScreenSaveActive") == "1", "ScreenSaveActive is %r" % desk.get("ScreenSaveActive"))
            # The installed saver runs from its installed path.
            saved, self.wine = self.wine, wine
            try:
                # Started as the system starts it, by the path that SCRNSAVE.EXE
                # names, from a program of the system's own width ("wine" is
                # the 32-bit loader, whose System32 is SysWOW64).
                loader = "/usr/lib/wine/wine64" if wine.env.get("WINEARCH") == "win64" else "wine"
                check(os.path.exists(loader) or loader == "wine", "no 64-bit Wine loader")
                p = subprocess.Popen([loader, desk["SCRNSAVE.EXE"], "/s"], env=wine.env, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, start_new_session=True)
                wine.procs.append(p)
                self.saver_up(p, ["/s"])
                self.focus_saver()
                self.xdo("key", "x")
                check(self.ended(p, 10) == 0, "the installed saver did not end with 0 on a key")
            finally:
                self.wine = saved
            return uninst, dst

        def uninstalled(wine, uninst, dst, ours):
            rc, _ = wine.run(uninst, "/S", timeout=120)
            check(rc == 0, "the silent uninstall ended with %r" % rc)
            # The uninstaller goes on from a copy of itself in the temporary folder.
            folder = os.path.join(wine.prefix, "drive_c", "Program Files", "Die Tessaren")
            check(poll(lambda: not os.path.exists(dst) and not os.path.exists(folder), 60, step=0.5),
                  "files left: %r" % [f for f in (dst, folder) if os.path.exists(f)])
            check(poll(lambda: self.reg_values(wine, self.UNINST_KEY) is None, 30, step=0.5), "uninstall entry left")
            desk = self.reg_values(wine, self.DESKTOP_KEY) or {}
            if ours:
                check("SCRNSAVE.EXE" not in desk, "SCRNSAVE.EXE left: %r" % desk.get("SCRNSAVE.EXE"))
                check(desk.get("ScreenSaveActive") == "0", "ScreenSaveActive is %r" % desk.get("ScreenSaveActive"))
            return desk

        def win64():
            uninst, dst = installed(self.wine, "system32", self.a.scr64, "syswow64")
            check(self.reg_values(self.wine, self.UNINST_KEY, view=32) is None,
                  "the uninstall entry is in the 32-bit view")
            uninstalled(self.wine, uninst, dst, ours=True)
        self.case("installer, 64-bit Windows: silent install of the 64-bit saver into System32, entries, the saver runs; "
                  "silent uninstall leaves nothing", win64)

        def not_ours():
            uninst, dst = installed(self.wine, "system32", self.a.scr64, "syswow64")
            other = r"C:\windows\system32\anderer.scr"
            check(self.wine.reg("add", self.DESKTOP_KEY, "/v", "SCRNSAVE.EXE", "/t", "REG_SZ", "/d", other, "/f") == 0,
                  "reg add failed")
            desk = uninstalled(self.wine, uninst, dst, ours=False)
            check(desk.get("SCRNSAVE.EXE") == other and desk.get("ScreenSaveActive") == "1",
                  "the uninstaller changed another active screensaver: %r" % desk)
        self.case("installer: the uninstaller leaves another active screensaver alone", not_ours)

        def win32():
            # A fresh 32-bit prefix: the 32-bit system has no SysWOW64.
            w = Wine(os.path.join(self.work, "w32"), 32, self.x.name)
            w.prefix = os.path.join(self.work, "w32", "prefix")
            w.env.update({"WINEPREFIX": w.prefix, "WINEARCH": "win32"})
            shutil.rmtree(w.prefix, ignore_errors=True)
            os.makedirs(os.path.dirname(w.prefix), exist_ok=True)
            try:
                e = dict(w.env, DISPLAY="")
                subprocess.run(["wineboot", "-i"], env=e, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)
                subprocess.run(["wineserver", "-w"], env=e, timeout=120)
                w.reg("add", r"HKCU\Software\Wine\Direct3D", "/v", "renderer", "/t", "REG_SZ", "/d", "gdi", "/f")
                check(not os.path.exists(os.path.join(w.prefix, "drive_c", "windows", "syswow64")), "not a 32-bit prefix")
                uninst, dst = installed(w, "system32", self.a.scr, None)
                uninstalled(w, uninst, dst, ours=True)
            finally:
                w.stop_all()
                shutil.rmtree(w.prefix, ignore_errors=True)
        self.case("installer, 32-bit Windows: the 32-bit saver into System32, the saver runs, uninstall leaves nothing",
                  win32)

    def cover_xwin(self):
        """The X windows of the saver's process that have the second monitor's size."""
        p = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", "tessarenbss"], env=self.wine.env,
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        out = []
        for xid in [int(x) for x in p.stdout.split()]:
            g = subprocess.run(["xdotool", "getwindowgeometry", "--shell", str(xid)], env=self.wine.env,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout.decode()
            d = dict(l.split("=", 1) for l in g.split() if "=" in l)
            if (int(d.get("WIDTH", 0)), int(d.get("HEIGHT", 0))) == self.SECOND:
                out.append(xid)
        return out

    def main(self):
        os.makedirs(self.work, exist_ok=True)
        if self.a.group == "monitore":
            self.x = XServer(self.a.depth, ["%dx%d" % self.SECOND])
        self.x.start()
        self.wine = Wine(self.work, self.bits, self.x.name)
        try:
            self.wine.make_prefix()
            # The desktop process starts once, before the first timed case.
            self.wine.run(self.a.helfer, "fenster", timeout=120)
            getattr(self, "group_" + self.a.group)()
        finally:
            self.wine.stop_all()
            self.x.stop()
            shutil.rmtree(os.path.join(self.work, "prefix"), ignore_errors=True)
        passed = sum(1 for r in self.results if r[1])
        failed = len(self.results) - passed
        print("e2e %s win%d: %d passed, %d failed" % (self.a.group, self.bits, passed, failed))
        return 0 if failed == 0 and passed > 0 else 1


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--group", required=True)
    ap.add_argument("--bits", type=int, required=True)
    ap.add_argument("--scr", required=True)
    ap.add_argument("--helfer", required=True)
    ap.add_argument("--cpl", required=True)
    ap.add_argument("--mpr", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--screenshots", required=True)
    ap.add_argument("--depth", type=int, default=24, help="the X screen's depth")
    ap.add_argument("--logo", help="the logo bitmap (logo group)")
    ap.add_argument("--native", help="the native build tree holding the fade oracle (logo group)")
    ap.add_argument("--setup", help="TessarenBss-Setup.exe (installer group)")
    ap.add_argument("--scr64", help="the 64-bit TessarenBss.scr that the installer carries (installer group)")
    return Run(ap.parse_args()).main()


if __name__ == "__main__":
    sys.exit(main())
