"""The end-to-end group installer."""

import re

from e2elib.common import *  # noqa: F401,F403


class InstallerGroup:
    # ---- the installer
    UNINST_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\TessarenBss"
    DESKTOP_KEY = r"HKCU\Control Panel\Desktop"
    RENAME_KEY = r"HKLM\System\CurrentControlSet\Control\Session Manager"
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
    def reg_values(wine, key, view=None):
        """The values of a registry key as name -> data, None when the key does not open.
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
                vals[m.group(1)] = m.group(3).strip()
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
    def reboot(wine):
        """The prefix's restart: its programs end, and the renames and deletions
        that waited for a restart are carried out."""
        e = dict(wine.env, DISPLAY="")
        subprocess.run(["wineserver", "-k"], env=e, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
        subprocess.run(["wineserver", "-w"], env=e, timeout=60)
        subprocess.run(["wineboot", "-r"], env=e, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
        subprocess.run(["wineserver", "-w"], env=e, timeout=120)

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
            uninst = entry.get("UninstallString", "").strip('"')
            check(uninst.lower() == (want["InstallLocation"] + "\\Deinstallieren.exe").lower(),
                  "uninstall string %r" % entry.get("UninstallString"))
            check(os.path.isfile(self.drive_c(wine, uninst)), "no uninstaller at %r" % uninst)
            check(entry.get("QuietUninstallString", "").endswith(" /S"), "no quiet uninstall string: %r" % entry)
            saver, active = self.desktop(wine)
            check((saver or "").lower() == self.INSTALLED_SCR.lower(), "SCRNSAVE.EXE is %r" % saver)
            check(active == "1", "ScreenSaveActive is %r" % active)
            if run:
                p = self.run_installed(wine, saver)
                self.focus_saver()
                self.xdo("key", "x")
                check(self.ended(p, 10) == 0, "the installed saver did not end with 0 on a key")
            return uninst, dst

        def uninstalled(wine, uninst, dst, before=None, gone=()):
            """Silent uninstall; the saver, the uninstaller's folder (and the folders
            in gone) and the entry go; the desktop's two values are as in before."""
            rc, _ = wine.run(uninst, "/S", timeout=120)
            check(rc == 0, "the silent uninstall ended with %r" % rc)
            # The uninstaller goes on from a copy of itself in the temporary folder.
            paths = [dst, os.path.dirname(self.drive_c(wine, uninst))] + [self.drive_c(wine, g) for g in gone]
            check(poll(lambda: not any(os.path.exists(f) for f in paths), 60, step=0.5),
                  "files left: %r" % [f for f in paths if os.path.exists(f)])
            check(poll(lambda: self.reg_values(wine, self.UNINST_KEY) is None, 30, step=0.5), "uninstall entry left")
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
                    pending = (self.reg_values(wine, self.RENAME_KEY) or {}).get("PendingFileRenameOperations", "")
                    check("tessarenbss.scr.neu" in pending.lower(), "no rename at the restart: %r" % pending)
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
        q = wine.start(entry["UninstallString"].strip('"'))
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
