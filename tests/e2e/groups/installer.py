"""The end-to-end group installer."""

from e2elib.common import *  # noqa: F401,F403


class InstallerGroup:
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
            rc, out = wine.run(self.a.helper, "resources", win_path(dst), timeout=60)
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
