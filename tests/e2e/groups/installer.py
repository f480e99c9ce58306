"""The end-to-end group installer."""

import glob
import re

from e2elib.common import *  # noqa: F401,F403


class InstallerGroup:
    # ---- the installer
    UNINST_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\TessarenBss"
    DESKTOP_KEY = r"HKCU\Control Panel\Desktop"
    INSTALLED_SCR = r"C:\windows\system32\TessarenBss.scr"
    DEFAULT_FOLDER = r"C:\Program Files\Die Tessaren"
    SETUP_TITLE = "Die Tessaren - Installation"
    UNINSTALL_TITLE = "Die Tessaren - Deinstallation"
    EXIT_REBOOT, EXIT_FAILED = 3010, 2
    # Every text that the pages' buttons may carry: German, nothing else.
    BUTTONS = {"< &Zurück", "&Weiter >", "Abbrechen", "&Installieren", "&Fertigstellen", "&Deinstallieren",
               "&Durchsuchen ...", "Bildschirmschoner-Einstellungen öffnen", "Ordner des Deinstallationsprogramms", ""}
    SIZE = r"\d+,\d (KB|MB|GB)"

    @staticmethod
    def reg_values(wine, key, view=None, typed=False):
        """The values of a registry key as name -> data (typed: (type, data)), None when the
        key does not open.
        The system's own view unless view (32 or 64) says otherwise: "wine reg" is the
        32-bit reg.exe, which sees the 32-bit view of a 64-bit prefix."""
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
                vals[m.group(1)] = (m.group(2), m.group(3).strip()) if typed else m.group(3).strip()
        return vals

    def exit_code(self, wine, exe, *args):
        """Runs a Windows program to its end and returns its whole exit code (Wine's
        own exit status keeps only the low 8 bits, and 3010 matters here)."""
        rc, out = wine.run(self.a.helper, "run", win_path(exe) if os.path.isabs(exe) else exe, *args, timeout=330)
        m = re.search(r"exitcode (\d+)", out)
        check(rc == 0 and m, "%s %r did not run to its end (%r, %r)" % (exe, args, rc, out))
        return int(m.group(1))

    @staticmethod
    def drive_c(wine, path):
        """The Unix path of a C: path in the prefix."""
        check(path[:3].upper() == "C:\\", "not on C: %r" % path)
        return os.path.join(wine.prefix, "drive_c", *path[3:].split("\\"))

    @staticmethod
    def c_path(wine, path):
        """The C: path of a Unix path in the prefix's drive_c."""
        rel = os.path.relpath(path, os.path.join(wine.prefix, "drive_c"))
        return "C:\\" + rel.replace("/", "\\")

    @staticmethod
    def reboot(wine):
        """The prefix's restart: its programs end, and the renames and deletions
        that waited for a restart are carried out."""
        e = dict(wine.env, DISPLAY="")
        subprocess.run(["wineserver", "-k"], env=e, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
        subprocess.run(["wineserver", "-w"], env=e, timeout=60)
        subprocess.run(["wineboot", "-r"], env=e, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
        subprocess.run(["wineserver", "-w"], env=e, timeout=120)

    @staticmethod
    def pending_sources(wine):
        """The sources of the renames and deletions that wait for the next restart."""
        return [source for source, _ in pending_renames(wine) if source]

    def set_desktop(self, wine, name, value):
        """Sets (a string) or removes (None) a value of the desktop key."""
        if value is None:
            wine.reg("delete", self.DESKTOP_KEY, "/v", name, "/f")
        else:
            check(wine.reg("add", self.DESKTOP_KEY, "/v", name, "/t", "REG_SZ", "/d", value, "/f") == 0, "reg add failed")

    def desktop(self, wine):
        d = self.reg_values(wine, self.DESKTOP_KEY) or {}
        return d.get("SCRNSAVE.EXE"), d.get("ScreenSaveActive")

    def group_installer(self):
        def installed(wine, sysdir_name, scr, other_sysdir, folder=None, run=False):
            """Silent install (into folder by /D= where given); checks files and
            entries, optionally runs the installed saver; returns the uninstaller."""
            args = ["/S"] + (["/D=" + folder] if folder else [])
            rc = self.exit_code(wine, self.a.setup, *args)
            check(rc == 0, "the silent install %r ended with %r" % (args, rc))
            dst = os.path.join(wine.prefix, "drive_c", "windows", sysdir_name, "TessarenBss.scr")
            check(os.path.isfile(dst), "no TessarenBss.scr in %s" % sysdir_name)
            check(open(dst, "rb").read() == open(scr, "rb").read(), "%s holds the wrong build of the saver" % sysdir_name)
            check(not os.path.exists(dst + ".neu"), "the new file's temporary name is left")
            if other_sysdir:
                check(not os.path.exists(os.path.join(wine.prefix, "drive_c", "windows", other_sysdir, "TessarenBss.scr")),
                      "a saver in %s as well" % other_sysdir)
            entry = self.reg_values(wine, self.UNINST_KEY)
            check(entry is not None, "no uninstall entry")
            # By its Unix path: the 32-bit helper's System32 is the prefix's SysWOW64.
            rc, out = wine.run(self.a.helper, "resources", win_path(dst), timeout=60)
            res = dict(l.split("=", 1) for l in out.splitlines() if "=" in l)
            check(res.get("string1") == "Die Tessaren", "the installed saver's string 1 is %r" % res.get("string1"))
            # The resource's description with the name in German quotation marks.
            title = re.sub(r'"([^"]*)"', "\u201e\\1\u201c", res.get("FileDescription", ""))
            shown = (reg_strings(wine, self.UNINST_KEY) or {}).get("DisplayName")
            check(title != res.get("FileDescription") and shown == title,
                  "uninstall entry DisplayName is %r, not %r" % (shown, title))
            want = {"DisplayVersion": res.get("FileVersion"),
                    "Publisher": res.get("CompanyName"), "Comments": res.get("Comments"),
                    "InstallLocation": folder or self.DEFAULT_FOLDER}
            for k, v in want.items():
                check(v and entry.get(k, "").lower() == v.lower(), "uninstall entry %s is %r, not %r" % (k, entry.get(k), v))
            # Both run the uninstaller in its folder ("_?="), so that the caller waits for its exit code.
            loc = want["InstallLocation"]
            uninst = loc + "\\Deinstallieren.exe"
            for k, v in [("UninstallString", '"%s" _?=%s' % (uninst, loc)),
                         ("QuietUninstallString", '"%s" /S _?=%s' % (uninst, loc))]:
                check(entry.get(k, "").lower() == v.lower(), "uninstall entry %s is %r, not %r" % (k, entry.get(k), v))
            check(os.path.isfile(self.drive_c(wine, uninst)), "no uninstaller at %r" % uninst)
            saver, active = self.desktop(wine)
            check((saver or "").lower() == self.INSTALLED_SCR.lower(), "SCRNSAVE.EXE is %r" % saver)
            check(active == "1", "ScreenSaveActive is %r" % active)
            if run:
                p = self.run_installed(wine, saver)
                self.focus_saver()
                self.xdo("key", "x")
                check(self.ended(p, 10) == 0, "the installed saver did not end with 0 on a key")
            return uninst, dst

        def uninstalled(wine, uninst, dst, before=None, gone=(), code=0):
            """Silent uninstall as the entry's QuietUninstallString runs it, ending with code;
            the saver (unless it runs: code 3010), the uninstaller's folder (and the folders
            in gone) and the entry go; the desktop's two values are as in before. Nothing is
            left in the temporary folder but the uninstaller's own copy, and that only while
            it waits for the restart."""
            rc = self.exit_code(wine, uninst, "/S", "_?=" + uninst.rsplit("\\", 1)[0])
            check(rc == code, "the silent uninstall ended with %r, not %r" % (rc, code))
            # Its copy in the temporary folder removes the uninstaller once it has ended.
            paths = ([dst] if code == 0 else []) + [os.path.dirname(self.drive_c(wine, uninst))]
            paths += [self.drive_c(wine, g) for g in gone]
            check(poll(lambda: not any(os.path.exists(f) for f in paths), 60, step=0.5),
                  "files left: %r" % [f for f in paths if os.path.exists(f)])
            check(poll(lambda: self.reg_values(wine, self.UNINST_KEY) is None, 30, step=0.5), "uninstall entry left")
            temps = glob.glob(os.path.join(wine.prefix, "drive_c", "users", "*", "Temp", "*")) + \
                glob.glob(os.path.join(wine.prefix, "drive_c", "users", "*", "AppData", "Local", "Temp", "*"))
            pending = self.pending_sources(wine)
            for t in temps:
                name = os.path.basename(t)
                check(not name.lower().startswith("~nsu"), "the uninstaller left %s" % name)
                if name == "TessarenBss-Deinstallation":
                    check(self.c_path(wine, t).lower() in [f.lower() for f in pending], "its copy %s stays without waiting for the restart" % t)
            ours = [f for f in pending if "tessarenbss.scr" in f.lower()]
            check(ours == ([self.INSTALLED_SCR] if code == self.EXIT_REBOOT else []),
                  "waiting for the restart: %r" % pending)
            if before is not None:
                check(self.desktop(wine) == before, "the desktop's screensaver is %r, before the install %r" %
                      (self.desktop(wine), before))

        def scenarios(wine, sysdir, scr, other_sysdir):
            bits = "64" if wine.env.get("WINEARCH") == "win64" else "32"

            def plain():
                before = self.desktop(wine)
                uninst, dst = installed(wine, sysdir, scr, other_sysdir, run=True)
                if bits == "64":
                    check(self.reg_values(wine, self.UNINST_KEY, view=32) is None, "the uninstall entry is in the 32-bit view")
                uninstalled(wine, uninst, dst, before=before)
            self.case("installer, %s-bit Windows: silent install into System32, entries, the saver runs; "
                      "silent uninstall leaves nothing and the desktop as it was" % bits, plain)

            def folders():
                # /D= with folders the installation makes (all of them go again),
                # and below a folder that was there before (which stays, with its file).
                existing = self.drive_c(wine, r"C:\Vorhanden")
                os.makedirs(existing, exist_ok=True)
                open(os.path.join(existing, "bleibt.txt"), "w").write("x")
                try:
                    for folder, gone in [(r"C:\Spiele\Tessaren Schoner\Ordner", [r"C:\Spiele"]),
                                         (r"C:\Vorhanden\Neu\Tessaren", [r"C:\Vorhanden\Neu"])]:
                        uninst, dst = installed(wine, sysdir, scr, other_sysdir, folder=folder)
                        check(not os.path.exists(self.drive_c(wine, self.DEFAULT_FOLDER)),
                              "/D=%s: the default folder was made" % folder)
                        uninstalled(wine, uninst, dst, gone=gone)
                    check(os.path.isfile(os.path.join(existing, "bleibt.txt")), "the folder that was there lost its file")
                finally:
                    shutil.rmtree(existing, ignore_errors=True)
            self.case("installer, %s-bit Windows: /S /D=folder installs the uninstaller there; the uninstall removes "
                      "the folders the installation made and no other" % bits, folders)

            def running():
                uninst, dst = installed(wine, sysdir, scr, other_sysdir)
                # An older build in place (the same program with a mark), running.
                old = open(scr, "rb").read() + b"ALT"
                os.remove(dst)
                open(dst, "wb").write(old)
                p = self.run_installed(wine, self.INSTALLED_SCR)
                rc = self.exit_code(wine, self.a.setup, "/S")
                now = open(dst, "rb").read()
                if rc == 0:
                    check(now == open(scr, "rb").read(), "exit code 0, but the running saver's file was not replaced")
                    self.kill(p)
                else:
                    check(rc == self.EXIT_REBOOT, "over a running saver the install ended with %r" % rc)
                    check(now == old, "exit code %d, but the file changed already" % rc)
                    pending = self.pending_sources(wine)
                    check(any("tessarenbss.scr.neu" in source.lower() for source in pending),
                          "no rename at the restart: %r" % pending)
                    self.reboot(wine)
                    check(open(dst, "rb").read() == open(scr, "rb").read(), "after the restart the old file is still there")
                    check(not os.path.exists(dst + ".neu"), "after the restart the new file's temporary name is left")
                print("  over a running saver: exit code %d" % rc, flush=True)
                uninstalled(wine, uninst, dst)
            self.case("installer, %s-bit Windows: a silent install over a running saver replaces its file at the "
                      "restart and ends with 3010 (or at once with 0)" % bits, running)

            def cannot_write():
                uninst, dst = installed(wine, sysdir, scr, other_sysdir)
                old = open(scr, "rb").read() + b"ALT"
                os.remove(dst)
                open(dst, "wb").write(old)
                # The new file cannot be written where it goes.
                os.makedirs(dst + ".neu")
                try:
                    rc = self.exit_code(wine, self.a.setup, "/S")
                    check(rc != 0 and rc != self.EXIT_REBOOT, "an install that could not write the saver ended with %r" % rc)
                    check(open(dst, "rb").read() == old, "the failed install changed the installed file")
                    print("  saver not writable: exit code %d" % rc, flush=True)
                finally:
                    os.rmdir(dst + ".neu")
                uninstalled(wine, uninst, dst)
            self.case("installer, %s-bit Windows: an install that cannot write the saver fails with a non-zero exit code"
                      % bits, cannot_write)

            def desktop_values():
                other = r"C:\windows\system32\anderer.scr"
                # SCRNSAVE.EXE and ScreenSaveActive before the install, and how often it is installed.
                for saver, active, times in [(None, None, 1), (other, "1", 2), (None, "0", 1)]:
                    self.set_desktop(wine, "SCRNSAVE.EXE", saver)
                    self.set_desktop(wine, "ScreenSaveActive", active)
                    for _ in range(times):
                        uninst, dst = installed(wine, sysdir, scr, other_sysdir)
                    uninstalled(wine, uninst, dst, before=(saver, active))
                self.set_desktop(wine, "SCRNSAVE.EXE", None)
                self.set_desktop(wine, "ScreenSaveActive", None)
            self.case("installer, %s-bit Windows: the uninstall puts SCRNSAVE.EXE and ScreenSaveActive back as they "
                      "were (absent, another saver after two installs, inactive)" % bits, desktop_values)

            def not_ours():
                uninst, dst = installed(wine, sysdir, scr, other_sysdir)
                other = r"C:\windows\system32\anderer.scr"
                self.set_desktop(wine, "SCRNSAVE.EXE", other)
                uninstalled(wine, uninst, dst, before=(other, "1"))
                self.set_desktop(wine, "SCRNSAVE.EXE", None)
                self.set_desktop(wine, "ScreenSaveActive", None)
            self.case("installer, %s-bit Windows: the uninstaller leaves another active screensaver alone" % bits, not_ours)

        def attacked(wine, sysdir, scr, other_sysdir):
            """The installer's partial and hostile cases, in the 64-bit prefix."""
            sysdirs = [os.path.join(wine.prefix, "drive_c", "windows", d) for d in (sysdir, other_sysdir) if d]
            default_uninst = self.DEFAULT_FOLDER + "\\Deinstallieren.exe"

            def ours_pending():
                return [f.lower() for f in self.pending_sources(wine) if "tessarenbss.scr" in f.lower()]

            def nothing_installed(what, keep=()):
                for d in sysdirs:
                    for n in ("TessarenBss.scr", "TessarenBss.scr.neu", "Deinstallieren.exe"):
                        check(not os.path.exists(os.path.join(d, n)), "%s: %s left in %s" % (what, n, d))
                check(self.reg_values(wine, self.UNINST_KEY) is None, "%s: an uninstall entry" % what)
                for f in [self.DEFAULT_FOLDER, r"C:\Spiele"]:
                    check(not os.path.exists(self.drive_c(wine, f)), "%s: %s was made" % (what, f))
                for f in keep:
                    check(os.path.exists(self.drive_c(wine, f)), "%s: %s is gone" % (what, f))

            def running_uninstall():
                uninst, dst = installed(wine, sysdir, scr, other_sysdir)
                p = self.run_installed(wine, self.INSTALLED_SCR)
                uninstalled(wine, uninst, dst, code=self.EXIT_REBOOT)
                check(os.path.isfile(dst), "the running saver's file went at once")
                # Installed again while it still runs: the deletion gives way to the new file's rename.
                rc = self.exit_code(wine, self.a.setup, "/S")
                check(rc == self.EXIT_REBOOT, "the install over the running saver ended with %r" % rc)
                check(ours_pending() == [self.INSTALLED_SCR.lower() + ".neu"], "waiting for the restart: %r" % ours_pending())
                # And once more after it has ended: nothing waits any more, the file stands after the restart.
                self.kill(p)
                uninst, dst = installed(wine, sysdir, scr, other_sysdir)
                check(ours_pending() == [], "a reinstalled saver still waits for the restart: %r" % ours_pending())
                self.reboot(wine)
                check(os.path.isfile(dst) and open(dst, "rb").read() == open(scr, "rb").read(),
                      "after the restart the reinstalled saver is gone")
                check(self.reg_values(wine, self.UNINST_KEY) is not None, "after the restart the entry is gone")
                uninstalled(wine, uninst, dst)
            self.case("installer, 64-bit Windows: an uninstall over the running saver ends with 3010; a reinstall "
                      "before the restart cancels the saver's deletion (3010 while it runs, else 0)", running_uninstall)

            def bad_folders():
                datei = self.drive_c(wine, r"C:\Datei.txt")
                open(datei, "w").write("x")
                try:
                    # A file, relative, a drive root (also by ".."), Windows' folders, a bad name, and one
                    # that cannot be made (below a file): refused with 2, nothing installed.
                    for folder in [r"C:\Datei.txt", r"Tessaren\Ordner", "C:\\", r"C:\Spiele\..", r"C:\windows\system32",
                                   r"C:\Windows\SysWOW64\Tessaren", r"C:\Ordner?", r"C:\Datei.txt\Unter"]:
                        rc = self.exit_code(wine, self.a.setup, "/S", "/D=" + folder)
                        check(rc == self.EXIT_FAILED, "/D=%s ended with %r" % (folder, rc))
                        nothing_installed("/D=" + folder, keep=[r"C:\Datei.txt"])
                    # Not silent: the refusal is said in German first.
                    q = wine.start(self.a.helper, "run", self.a.setup, "/D=C:\\")
                    self.page(wine, self.SETUP_TITLE, "taugt nicht für das Deinstallationsprogramm")
                    self.press(self.SETUP_TITLE, "Return")
                    out = q.communicate(timeout=60)[0].decode()
                    check("exitcode %d" % self.EXIT_FAILED in out, "the refused /D= ended with %r" % out)
                    nothing_installed("/D=C:\\ with its message")
                finally:
                    os.remove(datei)
            self.case("installer, 64-bit Windows: a /D= that is a file, relative, a drive root, a Windows folder or "
                      "cannot be made is refused with 2 and a German message; nothing is installed", bad_folders)

            def failed_uninstaller():
                # The uninstaller cannot be written (a folder has its name): with an earlier installation that
                # one stays as it was, without one nothing is left.
                target = r"C:\Ziel"
                os.makedirs(os.path.join(self.drive_c(wine, target), "Deinstallieren.exe"))
                try:
                    uninst, dst = installed(wine, sysdir, scr, other_sysdir)
                    rc = self.exit_code(wine, self.a.setup, "/S", "/D=" + target)
                    check(rc == self.EXIT_FAILED, "an install whose uninstaller cannot be written ended with %r" % rc)
                    entry = self.reg_values(wine, self.UNINST_KEY) or {}
                    check(entry.get("InstallLocation") == self.DEFAULT_FOLDER, "the earlier entry changed: %r" % entry)
                    check(os.path.isfile(self.drive_c(wine, default_uninst)), "the earlier uninstaller is gone")
                    uninstalled(wine, uninst, dst)
                    rc = self.exit_code(wine, self.a.setup, "/S", "/D=" + target)
                    check(rc == self.EXIT_FAILED, "the same install without an earlier one ended with %r" % rc)
                    nothing_installed("uninstaller not writable", keep=[target + "\\Deinstallieren.exe"])
                finally:
                    shutil.rmtree(self.drive_c(wine, target), ignore_errors=True)
            self.case("installer, 64-bit Windows: an install whose uninstaller cannot be written fails with 2 and "
                      "leaves the earlier installation, or nothing", failed_uninstaller)

            def cut_off():
                dst = os.path.join(sysdirs[0], "TessarenBss.scr")
                uninst_file = self.drive_c(wine, default_uninst)
                # The earlier installer's cut: its saver's temporary name alone.
                open(dst + ".neu", "wb").write(b"halb")
                # Cuts as soon as a step's file appears (or later: every cut must leave a state that the
                # uninstaller removes and the next installation repairs).
                for mark in [uninst_file + ".neu", dst + ".neu", dst, None]:
                    if mark:
                        p = wine.start(self.a.setup, "/S")
                        poll(lambda: os.path.exists(mark) or p.poll() is not None, 120, step=0.002)
                        check(p.poll() in (None, 0), "the run to be cut at %s ended with %r" % (mark, p.returncode))
                        subprocess.run(["wineserver", "-k"], env=dict(wine.env, DISPLAY=""), timeout=60)
                        p.wait(30)
                        subprocess.run(["wineserver", "-w"], env=dict(wine.env, DISPLAY=""), timeout=60)
                    entry = self.reg_values(wine, self.UNINST_KEY)
                    left = [f for f in (uninst_file, dst) if os.path.exists(f)]
                    print("  cut at %s: %r left" % (mark and os.path.basename(mark),
                                                   [os.path.basename(f) for f in left]), flush=True)
                    check(entry is not None or not left, "cut at %s: %r without an uninstall entry" % (mark, left))
                    if entry is not None and os.path.exists(uninst_file):
                        uninstalled(wine, default_uninst, dst)
                        check(not os.path.exists(dst + ".neu"), "cut at %s: the uninstaller left the .neu" % mark)
                    uninst, dst = installed(wine, sysdir, scr, other_sysdir)
                    uninstalled(wine, uninst, dst)
            self.case("installer, 64-bit Windows: an install cut off at its steps leaves no files without an entry; "
                      "the uninstaller removes what it left, the next install repairs it", cut_off)

            def restore_exact():
                other = r"%SystemRoot%\System32\anderer.scr"
                # Before the install (type, data or None), what the user changes afterwards, after the uninstall.
                rows = [((("REG_EXPAND_SZ", other), ("REG_DWORD", "1")), {},
                         (("REG_EXPAND_SZ", other), ("REG_DWORD", "0x1"))),
                        ((("REG_SZ", other), ("REG_SZ", "1")), {"ScreenSaveActive": ("REG_SZ", "0")},
                         (("REG_SZ", other), ("REG_SZ", "0"))),
                        ((("REG_SZ", other), ("REG_SZ", "1")), {"SCRNSAVE.EXE": None},
                         (None, ("REG_SZ", "1"))),
                        ((None, ("REG_DWORD", "0")), {}, (None, ("REG_DWORD", "0x0")))]
                names = ("SCRNSAVE.EXE", "ScreenSaveActive")

                def put(name, tv):
                    if tv is None:
                        wine.reg("delete", self.DESKTOP_KEY, "/v", name, "/f")
                    else:
                        check(wine.reg("add", self.DESKTOP_KEY, "/v", name, "/t", tv[0], "/d", tv[1], "/f") == 0,
                              "reg add %s failed" % name)
                try:
                    for before, change, after in rows:
                        for n, tv in zip(names, before):
                            put(n, tv)
                        uninst, dst = installed(wine, sysdir, scr, other_sysdir)
                        for n, tv in change.items():
                            put(n, tv)
                        uninstalled(wine, uninst, dst)
                        d = self.reg_values(wine, self.DESKTOP_KEY, typed=True) or {}
                        got = tuple(d.get(n) for n in names)
                        check(got == after, "before %r, changed %r: after the uninstall %r, not %r" % (before, change, got, after))
                finally:
                    for n in names:
                        put(n, None)
            self.case("installer, 64-bit Windows: the uninstall restores the desktop's values with their types, and "
                      "only those that are still as the installer set them", restore_exact)

            def two_folders():
                # The first folder is there already (empty), the second one is made.
                os.makedirs(self.drive_c(wine, r"C:\Ort A"))
                installed(wine, sysdir, scr, other_sysdir, folder=r"C:\Ort A")
                uninst, dst = installed(wine, sysdir, scr, other_sysdir, folder=r"C:\Ort B\Tessaren")
                check(not os.path.exists(self.drive_c(wine, r"C:\Ort A\Deinstallieren.exe")),
                      "the first folder's uninstaller is left")
                uninstalled(wine, uninst, dst, gone=[r"C:\Ort B"])
            self.case("installer, 64-bit Windows: installed into a folder that is there and then into another, only "
                      "the last one's uninstaller stays", two_folders)

        def version_resource():
            rc, out = self.wine.run(self.a.helper, "resources", self.a.setup, timeout=60)
            res = dict(l.split("=", 1) for l in out.splitlines() if "=" in l)
            check(res.get("translation", "").startswith("0407"), "the installer's version is not German: %r" % res)
            for k, v in {"ProductName": "Die Tessaren", "FileDescription": "Bildschirmschoner „Die Tessaren“ - Installation",
                         "FileVersion": "1.0.0.3", "OriginalFilename": "TessarenBss-Setup.exe"}.items():
                check(res.get(k) == v, "installer version entry %s is %r, not %r" % (k, res.get(k), v))
            check(res.get("CompanyName") and res.get("LegalCopyright"), "installer's maker entries missing: %r" % res)
        self.case("installer: its own German version resource", version_resource)

        self.case("installer: the pages in German, without the tool's branding, sizes in German number format; "
                  "the uninstall page names what it removes (screenshots)", self.installer_pages)
        scenarios(self.wine, "system32", self.a.scr64, "syswow64")
        attacked(self.wine, "system32", self.a.scr64, "syswow64")

        # A fresh 32-bit prefix: the 32-bit system has no SysWOW64.
        w = fresh_prefix32(os.path.join(self.work, "w32"), self.x.name)
        try:
            if os.path.exists(os.path.join(w.prefix, "drive_c", "windows", "syswow64")):
                self.case("installer, 32-bit Windows", lambda: check(False, "not a 32-bit prefix"))
            else:
                scenarios(w, "system32", self.a.scr, None)
        finally:
            w.stop_all()
            shutil.rmtree(w.prefix, ignore_errors=True)

    # ---- the installer's pages, driven by keys as a user would
    def top_window(self, wine, title):
        """The helper's line of the visible top-level window with this title, or None."""
        rc, out = wine.run(self.a.helper, "windows", timeout=30)
        for line in out.splitlines():
            try:
                w = Win(line)
            except (ValueError, IndexError):
                continue
            # The pages add their subcaption (a blank) to the title.
            if w.title.strip() == title and w.visible:
                return w
        return None

    def page_texts(self, wine, hwnd):
        """The visible controls of the window as (id, enabled, class, text)."""
        rc, out = wine.run(self.a.helper, "texts", str(hwnd), timeout=30)
        rows = []
        for line in out.splitlines():
            f = line.split("\t")
            if len(f) == 5 and f[1] == "1":
                rows.append((int(f[0]), f[2] == "1", f[3], f[4]))
        return rows

    def page(self, wine, title, marker, timeout=30):
        """Waits for the page whose controls show the text marker; returns (window, controls)."""
        found = []

        def look():
            w = self.top_window(wine, title)
            if not w:
                return False
            rows = self.page_texts(wine, w.hwnd)
            if any(marker in r[3] for r in rows):
                found[:] = [w, rows]
                return True
            return False
        check(poll(look, timeout, step=0.5), "no page with %r in %r" % (marker, title))
        return found[0], found[1]

    def page_shot(self, w, name):
        """The window's area of the screen as build/screenshots/win32-installer-<name>.png."""
        path = os.path.join(self.a.screenshots, "win%d-installer-%s.png" % (self.bits, name))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        subprocess.run(["import", "-display", self.x.name, "-window", "root", "-crop",
                        "%dx%d+%d+%d" % (w.w, w.h, w.x, w.y), "+repage", path],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
        check(os.path.getsize(path) > 0, "no screenshot %s" % path)

    def press(self, title, key):
        ids = poll(lambda: self.xid_for(title=title + " *"), 10, step=0.2)
        check(ids, "no X window titled %r" % title)
        self.xdo("windowfocus", "--sync", ids[0])
        self.xdo("key", key)

    @staticmethod
    def german_size(kb):
        """A size in KB as the pages write it: to a tenth (rounded), with a decimal comma."""
        unit, name = (1, "KB") if kb < 1024 else (1024, "MB") if kb < 1024 * 1024 else (1024 * 1024, "GB")
        kb += unit // 20
        return "%d,%d %s" % (kb // unit, (kb % unit) * 10 // unit, name)

    def german_page(self, name, rows):
        for _, _, cls, text in rows:
            check("nullsoft" not in text.lower() and "nsis" not in text.lower(), "%s: branding %r" % (name, text))
            if cls == "Button":
                check(text in self.BUTTONS, "%s: button %r" % (name, text))
            if "Speicher" in text:
                check(re.fullmatch(r"(Benötigter|Verfügbarer) Speicher: " + self.SIZE, text),
                      "%s: size text %r" % (name, text))

    def installer_pages(self):
        wine = self.wine
        before = self.desktop(wine)
        p = wine.start(self.a.setup)
        pages = [("1-willkommen", "Willkommen bei der Installation des Bildschirmschoners „Die Tessaren“", "Return"),
                 ("2-komponenten", "Komponenten auswählen", "Return"),
                 ("3-ordner", "Ordner des Deinstallationsprogramms", "Return"),
                 ("4-fortschritt", "Die Installation ist vollständig", "Return"),
                 ("5-fertig", "„Die Tessaren“ ist installiert", "Return")]
        sizes = {}
        for name, marker, key in pages:
            w, rows = self.page(wine, self.SETUP_TITLE, marker)
            self.german_page(name, rows)
            for _, _, _, text in rows:
                if "Speicher:" in text:
                    sizes.setdefault(name, []).append(text)
            self.page_shot(w, name)
            self.press(self.SETUP_TITLE, key)
        check(self.ended(p, 30) == 0, "the installer did not end with 0 after its finish page")
        # The space it needs is the one saver of the system's width.
        need = "Benötigter Speicher: " + self.german_size((os.path.getsize(self.a.scr64) + 1023) // 1024)
        check(sizes.get("2-komponenten") == [need], "components page sizes %r, not %r" % (sizes.get("2-komponenten"), need))
        check(len(sizes.get("3-ordner", [])) == 2 and need in sizes["3-ordner"],
              "directory page sizes %r" % sizes.get("3-ordner"))
        entry = self.reg_values(wine, self.UNINST_KEY)
        check(entry and entry.get("InstallLocation") == self.DEFAULT_FOLDER, "uninstall entry %r" % entry)

        # The uninstaller as the programs list starts it; it goes on from a copy of itself.
        m = re.fullmatch(r'"([^"]+)" (_\?=.+)', entry["UninstallString"])
        check(m, "uninstall string %r" % entry["UninstallString"])
        # Through the helper, which passes "_?=" on unquoted as the entry has it.
        q = wine.start(self.a.helper, "run", m.group(1), m.group(2))
        w, rows = self.page(wine, self.UNINSTALL_TITLE, "Ordner:")
        self.german_page("6-deinstallieren", rows)
        text = " ".join(r[3] for r in rows)
        check(self.INSTALLED_SCR in text and "Systemordner" in text, "the uninstall page does not name the saver: %r" % text)
        check(any(r[2] == "Edit" and r[3].rstrip("\\") == self.DEFAULT_FOLDER for r in rows),
              "the uninstall page does not name the folder: %r" % rows)
        self.page_shot(w, "6-deinstallieren")
        self.press(self.UNINSTALL_TITLE, "Return")
        self.page(wine, self.UNINSTALL_TITLE, "Fertig")
        self.press(self.UNINSTALL_TITLE, "Return")
        w, rows = self.page(wine, self.UNINSTALL_TITLE, "„Die Tessaren“ ist entfernt")
        self.german_page("7-entfernt", rows)
        self.page_shot(w, "7-entfernt")
        self.press(self.UNINSTALL_TITLE, "Return")
        check(poll(lambda: self.top_window(wine, self.UNINSTALL_TITLE) is None, 30, step=0.5), "the uninstaller stays open")
        folder = self.drive_c(wine, self.DEFAULT_FOLDER)
        scr = os.path.join(wine.prefix, "drive_c", "windows", "system32", "TessarenBss.scr")
        check(poll(lambda: not os.path.exists(folder) and not os.path.exists(scr), 30, step=0.5), "files left after the uninstall")
        check(self.desktop(wine) == before, "the desktop's screensaver is %r, before %r" % (self.desktop(wine), before))
        q.wait(30)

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
