"""Wine for the end-to-end tests: a private prefix per group, programs
started and stopped in it, and the helper's window list."""

import argparse
import ctypes
import ctypes.util
import os
import re
import shutil
import signal
import subprocess
import sys
import time
import traceback

from e2elib.checks import ROOT

def win_path(p):
    return "Z:" + os.path.abspath(p).replace("/", "\\")


# The loader for 64-bit programs. The "wine" command starts the 32-bit
# loader, which hands a 64-bit program to start.exe; start.exe then starts it
# as a child, and when that start fails it writes "Application could not be
# started, ..." to the program's standard output, in the middle of what the
# test reads there.
WINE64 = shutil.which("wine64") or "/usr/lib/wine/wine64"


def pe_machine(path):
    """The machine field of a PE file's header; None for anything else (a
    builtin's name, a missing or short file)."""
    try:
        with open(path, "rb") as f:
            head = f.read(4096)
    except OSError:
        return None
    if len(head) < 0x40 or head[:2] != b"MZ":
        return None
    pe = int.from_bytes(head[0x3C:0x40], "little")
    if pe + 6 > len(head) or head[pe:pe + 4] != b"PE\0\0":
        return None
    return int.from_bytes(head[pe + 4:pe + 6], "little")


class Wine:
    def __init__(self, work, bits, display, renderer="gdi"):
        self.work = work
        self.renderer = renderer
        self.bits = bits
        self.prefix = os.path.join(work, "prefix")
        self.env = dict(os.environ)
        self.env.update({"WINEPREFIX": self.prefix, "WINEARCH": "win64", "WINEDEBUG": "-all",
                         "WINEDLLOVERRIDES": "mscoree,mshtml=", "DISPLAY": display})
        self.procs = []

    def make_prefix(self):
        # A private copy of the project's prefix (made once), through the one
        # prefix maker and copier of the scripts.
        script = '. scripts/lib/wine.sh && tessaren_wine_prefix_copy "$1"'
        if self.renderer == "default":
            script += ' && tessaren_wine_default_renderer "$1"'
        subprocess.run(["bash", "-c", script, "copy", self.prefix], cwd=ROOT, check=True)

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

    def loader(self, exe):
        """The loader that runs exe itself, without start.exe between."""
        if pe_machine(exe) == 0x8664 and os.path.exists(WINE64):
            return WINE64
        return "wine"

    def start(self, exe, *args, env=None):
        e = dict(self.env)
        if env:
            e.update(env)
        p = subprocess.Popen([self.loader(exe), exe] + list(args), env=e, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, start_new_session=True)
        self.procs.append(p)
        return p

    def run(self, exe, *args, timeout=60):
        p = subprocess.run([self.loader(exe), exe] + list(args), env=self.env, stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL, timeout=timeout)
        return p.returncode, p.stdout.decode("utf-8", "replace")

    def windows(self, helper, children=None, attempts=3):
        """The helper's window list: every top-level window, or the child
        windows of children. A line that is no window record (a message that
        reached the helper's output, a failed start) is reported and
        skipped, and the list is read again; the last reading counts."""
        args = ["children", str(children)] if children else ["windows"]
        # children ends with 3 when its window is gone: an empty list then.
        fine = (0, 3) if children else (0,)
        for attempt in range(1, attempts + 1):
            rc, out = self.run(helper, *args, timeout=30)
            wins, bad = [], []
            for line in out.split("\n"):
                line = line.rstrip("\r")
                if not line.strip():
                    continue
                try:
                    wins.append(Win(line))
                except ValueError:
                    bad.append(line)
            if rc in fine and not bad:
                return wins
            print("NOTE the helper's window list (%s), reading %d of %d: exit code %r, lines that are no "
                  "window record: %r" % (" ".join(args), attempt, attempts, rc, bad), flush=True)
        return wins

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


def reg_strings(wine, key, view=None):
    """The string values (REG_SZ, REG_EXPAND_SZ) of a registry key, exactly,
    as name -> text ("@" for the default value); None when the key does not open. In the system's own
    view unless view (32 or 64) says otherwise. ("reg query" writes in the
    console's code page, which loses "„" and other characters; "reg export"
    writes UTF-16.)"""
    if view is None:
        view = 64 if wine.env.get("WINEARCH") == "win64" else 32
    path = os.path.join(wine.work, "reg-export.reg")
    if os.path.exists(path):
        os.remove(path)
    rc, _ = wine.run("reg", "export", key, win_path(path), "/y", *(["/reg:64"] if view == 64 else []), timeout=60)
    if rc != 0 or not os.path.exists(path):
        return None
    with open(path, "rb") as f:
        text = f.read().decode("utf-16")
    os.remove(path)
    vals, sections = {}, 0
    quoted = r'"((?:[^"\\]|\\.)*)"'
    # A long hex value goes on over lines that end with a backslash.
    for line in text.replace("\\\r\n  ", "").replace("\\\n  ", "").splitlines():
        if line.startswith("["):
            sections += 1  # the key's own values come first, its subkeys after
        elif sections == 1:
            m = re.match(r'^(?:%s|(@))=(?:%s|hex\(2\):([0-9a-f,]*))$' % (quoted, quoted), line)
            if m:
                name = "@" if m.group(2) else re.sub(r"\\(.)", r"\1", m.group(1))
                if m.group(4) is not None:  # REG_EXPAND_SZ: UTF-16 with its end
                    data = bytes(int(b, 16) for b in m.group(4).split(",") if b)
                    vals[name] = data.decode("utf-16-le").rstrip("\0")
                else:
                    vals[name] = re.sub(r"\\(.)", r"\1", m.group(3))
    return vals


def pending_renames(wine):
    """The renames and deletions that wait for the prefix's next restart
    (PendingFileRenameOperations), as (source, target) pairs without the "\\??\\"
    before a name; the target of a deletion is "". In the system's own view
    ("wine reg" is the 32-bit reg.exe, which sees the 32-bit view of a 64-bit prefix)."""
    view = ["/reg:64"] if wine.env.get("WINEARCH") == "win64" else []
    rc, out = wine.run("reg", "query", r"HKLM\System\CurrentControlSet\Control\Session Manager", "/v",
                       "PendingFileRenameOperations", *view, timeout=60)
    m = re.search(r"^\s+PendingFileRenameOperations\s{4}REG_\w+\s{4}(.*)$", out, re.M) if rc == 0 else None
    if not m:
        return []
    # "reg query" writes the strings of the list with "\0" between them.
    names = [n[4:] if n.startswith("\\??\\") else n for n in m.group(1).strip().split("\\0")]
    names += [""] * (len(names) % 2)
    return list(zip(names[0::2], names[1::2]))


def fresh_prefix32(work, display):
    """A new 32-bit prefix in work/prefix (32-bit Windows: no SysWOW64), with
    the project prefix's GDI renderer; the caller stops it (stop_all) and
    removes it."""
    w = Wine(work, 32, display)
    w.env["WINEARCH"] = "win32"
    shutil.rmtree(w.prefix, ignore_errors=True)
    os.makedirs(work, exist_ok=True)
    e = dict(w.env, DISPLAY="")
    subprocess.run(["wineboot", "-i"], env=e, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)
    subprocess.run(["wineserver", "-w"], env=e, timeout=120)
    w.reg("add", r"HKCU\Software\Wine\Direct3D", "/v", "renderer", "/t", "REG_SZ", "/d", "gdi", "/f")
    return w


class Win:
    """One line of the helper's window list."""

    def __init__(self, line):
        """Raises ValueError for a line that is no window record."""
        f = line.split(" ", 15)
        if len(f) < 15 or f[2] not in ("0", "1"):
            raise ValueError("no window record: %r" % line)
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
