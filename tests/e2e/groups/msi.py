"""The end-to-end group msi: the MSI packages' whole life under Wine's msiexec."""

import re

from e2elib.common import *  # noqa: F401,F403


def packed_guid(guid):
    """A GUID as Windows Installer writes it in its registry keys: each of the
    first three groups reversed, then every byte of the rest with its two
    digits swapped."""
    g = guid.strip("{}").replace("-", "").upper()
    rest = g[16:]
    return g[7::-1] + g[11:7:-1] + g[15:11:-1] + "".join(rest[i + 1] + rest[i] for i in range(0, 16, 2))


class MsiGroup:
    """Uses the installer group's exit_code, drive_c and reboot (both are mixins
    of one run)."""
    # Windows Installer's exit codes.
    MSI_OK, MSI_FATAL, MSI_UNKNOWN, MSI_BUSY, MSI_REBOOT = 0, 1603, 1605, 1618, 3010
    MSI_PLATFORM = 1633  # the package's platform is not the system's
    UNINST = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall"
    PRODUCTS = r"HKLM\Software\Classes\Installer\Products"
    UPGRADE_CODES = r"HKLM\Software\Classes\Installer\UpgradeCodes"
    TITLE = "Bildschirmschoner \u201eDie Tessaren\u201c"
    NEWER, NEWEST_BUILD = "1.0.1.0", "1.0.1.7"

    # ---- packages and msiexec
    def msi_package(self, arch, version, scr, name):
        """Builds a package of arch and version from the tree's source, carrying
        scr; returns (path, product code)."""
        out = os.path.join(self.work, "packages", name)
        os.makedirs(os.path.dirname(out), exist_ok=True)
        p = subprocess.run(["cmake", "-DARCH=" + arch, "-DVERSION=" + version, "-DSCR=" + scr, "-DOUTPUT=" + out,
                            "-P", self.a.msi_build], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
        check(p.returncode == 0, "building %s failed: %s" % (name, p.stdout.decode(errors="replace")))
        return out, self.product_code(out)

    @staticmethod
    def msi_table(msi, table):
        """The rows of a table of the package, as lists of columns."""
        p = subprocess.run(["msiinfo", "export", msi, table], stdout=subprocess.PIPE, timeout=30)
        check(p.returncode == 0, "%s: no table %s" % (msi, table))
        return [l.split("\t") for l in p.stdout.decode("utf-8").splitlines()[3:]]

    def msi_property(self, msi, name):
        return dict(r[:2] for r in self.msi_table(msi, "Property")).get(name)

    @staticmethod
    def product_code(msi):
        with open(msi + ".productcode") as f:
            return f.read().strip()

    def msiexec(self, wine, *args):
        """msiexec with args and a verbose log; its whole exit code. The log of
        the last run is kept in the work folder."""
        log = os.path.join(self.work, "msiexec.log")
        if os.path.exists(log):
            os.remove(log)
        args = [win_path(a) if os.path.isfile(a) else a for a in args]
        return self.exit_code(wine, "msiexec", *args, "/qn", "/l*v", win_path(log))

    def refused_for(self, pattern):
        """The last run's log shows the property that its launch condition
        refused on (Windows writes the condition's message there as well;
        Wine only the properties)."""
        with open(os.path.join(self.work, "msiexec.log"), "rb") as f:
            log = f.read().decode("cp1252", "replace")
        check(re.search(r"^Property\(S\): " + pattern, log, re.M), "the log does not show %r" % pattern)

    def msi_install(self, wine, msi, want=0):
        rc = self.msiexec(wine, "/i", msi)
        check(rc == want, "msiexec /i %s ended with %r, not %r" % (os.path.basename(msi), rc, want))

    # ---- what the system holds
    @staticmethod
    def sysdir(wine):
        return os.path.join(wine.prefix, "drive_c", "windows", "system32")

    def installed_file(self, wine):
        p = os.path.join(self.sysdir(wine), "TessarenBss.scr")
        if not os.path.exists(p):
            return None
        with open(p, "rb") as f:
            return f.read()

    def entries(self, wine):
        """What the system knows of the saver's packages: the product codes of
        the uninstall entries of its name, and the (packed) product codes that
        its upgrade codes' keys name."""
        codes = set()
        view = ["/reg:64"] if wine.env["WINEARCH"] == "win64" else []
        rc, out = wine.run("reg", "query", self.UNINST, *view, timeout=60)
        for sub in re.findall(r"^HKEY_LOCAL_MACHINE\\.*\\(\{\S+\})$", out.replace("\r", ""), re.M):
            if (reg_strings(wine, self.UNINST + "\\" + sub) or {}).get("DisplayName") == self.TITLE:
                codes.add(sub.upper())
        for upgrade in self.upgrade_codes:
            vals = reg_strings(wine, self.UPGRADE_CODES + "\\" + packed_guid(upgrade)) or {}
            codes.update(n.upper() for n in vals if n != "@")
        return codes

    def only_product(self, wine, code, scr):
        """The system holds exactly the package with this product code, and scr
        in its system folder (only there); its uninstall entry is complete."""
        packed = packed_guid(code)
        found = self.entries(wine)
        check(found == {code.upper(), packed}, "installed packages %r, not only %s" % (found, code))
        check(self.installed_file(wine) == open(scr, "rb").read(), "System32 does not hold the package's saver")
        wow = os.path.join(wine.prefix, "drive_c", "windows", "syswow64")
        check(not os.path.exists(os.path.join(wow, "TessarenBss.scr")), "a saver in SysWOW64")
        entry = reg_strings(wine, self.UNINST + "\\" + code)
        rc, out = wine.run(self.a.helper, "resources", win_path(os.path.join(self.sysdir(wine), "TessarenBss.scr")),
                           timeout=60)
        res = dict(l.split("=", 1) for l in out.splitlines() if "=" in l)
        version = self.versions[code]
        for k, v in {"DisplayName": self.TITLE, "Publisher": res.get("CompanyName"), "DisplayVersion": version,
                     "Comments": res.get("Comments"), "UninstallString": "MsiExec.exe /X" + code}.items():
            check(v and entry.get(k) == v, "uninstall entry %s is %r, not %r" % (k, entry.get(k), v))
        # Windows writes the icon into the entry as DisplayIcon as well; Wine
        # only publishes the product's icon, which the programs list reads.
        icon = (reg_strings(wine, self.PRODUCTS + "\\" + packed) or {}).get("ProductIcon", "")
        cached = self.drive_c(wine, icon) if icon[:3].upper() == "C:\\" else ""
        check(cached and os.path.isfile(cached) and open(cached, "rb").read() == self.icon,
              "the product's icon is %r" % icon)

    def nothing_left(self, wine, before):
        """No package of the saver, no file of it, nothing cached or pending;
        the user's settings as they were."""
        check(not self.entries(wine), "packages left: %r" % self.entries(wine))
        check(self.installed_file(wine) is None, "the saver is left in System32")
        left = [f for f in os.listdir(self.sysdir(wine)) if re.match(r"msi.*\.tmp$", f, re.I)]
        check(not left, "temporary files left in System32: %r" % left)
        check("tessarenbss" not in self.pending(wine), "a rename or deletion is pending: %r" % self.pending(wine))
        check(self.cache(wine) == before["cache"], "Windows Installer's cache holds %r, before %r" %
              (self.cache(wine), before["cache"]))
        check(self.user_settings(wine) == before["user"], "the user's settings changed")

    @staticmethod
    def cache(wine):
        d = os.path.join(wine.prefix, "drive_c", "windows", "Installer")
        return sorted(os.listdir(d)) if os.path.isdir(d) else []

    def user_settings(self, wine):
        """The user's part of the registry, as "reg export" writes it."""
        path = os.path.join(wine.work, "user.reg.txt")
        rc, _ = wine.run("reg", "export", "HKCU", win_path(path), "/y", timeout=60)
        check(rc == 0, "HKCU cannot be exported")
        with open(path, "rb") as f:
            text = f.read().decode("utf-16")
        os.remove(path)
        return text

    def state(self, wine):
        return {"cache": self.cache(wine), "user": self.user_settings(wine)}

    @staticmethod
    def pending(wine):
        """The names that wait for the next restart, lower-case, one a line."""
        return "\n".join(name for pair in pending_renames(wine) for name in pair).lower()

    # ---- the group
    def group_msi(self):
        with open(os.path.join(ROOT, "app", "resources", "TessarenBss.ico"), "rb") as f:
            self.icon = f.read()
        self.versions = {}
        self.upgrade_codes = set()
        # Another build of the saver: the same program with a mark at its end.
        marked = {}
        for arch, scr in (("x86", self.a.scr), ("x64", self.a.scr64)):
            marked[arch] = os.path.join(self.work, "marked-%s.scr" % arch)
            with open(marked[arch], "wb") as f:
                f.write(open(scr, "rb").read() + b"TESSAREN-ANDERE-FASSUNG")

        def packages(arch, scr):
            """The build's package and newer ones built from the same source."""
            built = {"arch": arch, "scr": scr, "marked": marked[arch]}
            built["msi"] = self.a.msi_x64 if arch == "x64" else self.a.msi_x86
            built["code"] = self.product_code(built["msi"])
            self.upgrade_codes.add(self.msi_property(built["msi"], "UpgradeCode"))
            self.versions[built["code"]] = self.msi_property(built["msi"], "ProductVersion")
            for key, version, carried in (("newer", self.NEWER, marked[arch]), ("newest", self.NEWEST_BUILD, scr)):
                built[key], built[key + "_code"] = self.msi_package(arch, version, carried, "%s-%s.msi" % (key, arch))
                self.versions[built[key + "_code"]] = version
            return built

        def tables():
            for arch, msi in (("x86", self.a.msi_x86), ("x64", self.a.msi_x64)):
                def export(table):
                    return self.msi_table(msi, table)
                # Nothing but the saver's file: no registry value of its own (none
                # in any user's settings), no program of its own run.
                for table in ("Registry", "CustomAction", "RemoveFile", "Shortcut", "ServiceInstall"):
                    check(export(table) == [], "%s: rows in %s: %r" % (arch, table, export(table)))
                props = dict(r[:2] for r in export("Property"))
                check(props.get("ALLUSERS") == "1", "%s: not per machine: %r" % (arch, props))
                check(props.get("ProductName") == self.TITLE and props.get("ProductLanguage") == "1031",
                      "%s: product %r" % (arch, props))
                want = "SystemFolder" if arch == "x86" else "System64Folder"
                comps = export("Component")
                check(len(comps) == 1 and comps[0][2] == want and (int(comps[0][3]) & 256) == (256 if arch == "x64" else 0),
                      "%s: the saver's component %r" % (arch, comps))
                info = subprocess.run(["msiinfo", "suminfo", msi], stdout=subprocess.PIPE, timeout=30).stdout.decode()
                template = ("Intel" if arch == "x86" else "x64") + ";1031"
                check("Template: " + template in info, "%s: summary %r" % (arch, info))
        self.case("msi: both packages are per machine, German, carry the saver into the system folder of their width "
                  "and nothing else (no registry values, no custom actions)", tables)

        def life(wine, p):
            """Install, again, upgrade, refused downgrade, uninstall by product code
            and by package."""
            before = self.state(wine)
            desktop = (reg_strings(wine, r"HKCU\Control Panel\Desktop") or {})
            self.msi_install(wine, p["msi"])
            self.only_product(wine, p["code"], p["scr"])
            check(reg_strings(wine, r"HKCU\Control Panel\Desktop") == desktop, "the desktop's settings changed")
            check(self.user_settings(wine) == before["user"], "the install wrote into the user's settings")
            # The same package again changes nothing.
            self.msi_install(wine, p["msi"])
            self.only_product(wine, p["code"], p["scr"])
            # A newer version replaces it in one step; a build that differs only in
            # the fourth field replaces that one (Windows Installer compares three).
            self.msi_install(wine, p["newer"])
            self.only_product(wine, p["newer_code"], p["marked"])
            self.msi_install(wine, p["newest"])
            self.only_product(wine, p["newest_code"], p["scr"])
            # An older one is refused and changes nothing.
            rc = self.msiexec(wine, "/i", p["msi"])
            check(rc == self.MSI_FATAL, "the older package over a newer one ended with %r" % rc)
            self.refused_for(r"TESSAREN_NEWER = \{")
            self.only_product(wine, p["newest_code"], p["scr"])
            # Uninstalled by its package; then nothing is left.
            check(self.msiexec(wine, "/x", p["newest"]) == self.MSI_OK, "uninstall by package failed")
            self.nothing_left(wine, before)
            # Installed again, uninstalled by product code; a second uninstall
            # knows no such product.
            self.msi_install(wine, p["msi"])
            self.only_product(wine, p["code"], p["scr"])
            check(self.msiexec(wine, "/x", p["code"]) == self.MSI_OK, "uninstall by product code failed")
            self.nothing_left(wine, before)
            rc = self.msiexec(wine, "/x", p["code"])
            check(rc == self.MSI_UNKNOWN, "uninstalling an unknown product ended with %r" % rc)
            rc = self.msiexec(wine, "/x", p["msi"])
            # Windows answers 1605 for a package that is not installed as well;
            # Wine's msiexec runs its removal, which removes nothing, and says 0.
            check(rc in (self.MSI_UNKNOWN, self.MSI_OK), "uninstalling a package that is not installed ended with %r" % rc)
            print("  uninstall of a package that is not installed: exit code %d" % rc, flush=True)
            self.nothing_left(wine, before)

        def running(wine, p):
            """An upgrade over a running saver: 3010, and the restart carries it
            out; then an uninstall over it."""
            before = self.state(wine)
            self.msi_install(wine, p["newer"])
            saver = self.run_installed(wine, r"C:\windows\system32\TessarenBss.scr")
            self.msi_install(wine, p["newest"], want=self.MSI_REBOOT)
            check(self.alive(saver), "the saver ended")
            check(self.installed_file(wine) == open(p["marked"], "rb").read(), "3010, but the running saver's file changed")
            check("tessarenbss.scr" in self.pending(wine), "no replacement at the restart: %r" % self.pending(wine))
            check(self.entries(wine) == {p["newest_code"].upper(), packed_guid(p["newest_code"])},
                  "packages %r after the upgrade" % self.entries(wine))
            self.reboot(wine)
            self.only_product(wine, p["newest_code"], p["scr"])
            check("tessarenbss" not in self.pending(wine), "renames left after the restart")
            saver = self.run_installed(wine, r"C:\windows\system32\TessarenBss.scr")
            rc = self.msiexec(wine, "/x", p["newest_code"])
            check(not self.entries(wine), "the package is still registered after the uninstall (%r)" % rc)
            if rc == self.MSI_REBOOT:
                check("tessarenbss.scr" in self.pending(wine), "3010, but no deletion at the restart: %r" % self.pending(wine))
                self.reboot(wine)
            else:
                # Windows ends with 3010 and deletes the file at the restart.
                # Wine's msiexec ends with 0 and leaves the running saver's file
                # where it is, with no deletion pending.
                check(rc == self.MSI_OK and "tessarenbss" not in self.pending(wine),
                      "the uninstall over a running saver ended with %r (pending %r)" % (rc, self.pending(wine)))
                left = self.installed_file(wine) is not None
                print("NOTE the uninstall over a running saver: exit code 0, its file %s" %
                      ("left in System32 (removed by hand here)" if left else "removed"), flush=True)
                self.kill(saver)
                if left:
                    os.remove(os.path.join(self.sysdir(wine), "TessarenBss.scr"))
            self.nothing_left(wine, before)

        def refused(wine, msi, want, what, reason=None):
            """msi is refused with one of want (for the reason that the log's
            properties show) and changes nothing."""
            before = self.state(wine)
            rc = self.msiexec(wine, "/i", msi)
            check(rc in want, "%s: msiexec /i ended with %r, not %r" % (what, rc, want))
            if reason and rc == self.MSI_FATAL:
                self.refused_for(reason)
            self.nothing_left(wine, before)
            print("  %s: exit code %d" % (what, rc), flush=True)

        def setup_installed(wine, p):
            # The NSIS installer's entry (its key and its uninstall string) is enough.
            key = self.UNINST + r"\TessarenBss"
            view = ["/reg:64"] if wine.env["WINEARCH"] == "win64" else []
            check(wine.reg("add", key, "/v", "UninstallString", "/d", r'"C:\Program Files\Die Tessaren\Deinstallieren.exe"',
                           "/f", *view) == 0, "reg add failed")
            try:
                refused(wine, p["msi"], (self.MSI_FATAL,), "with TessarenBss-Setup.exe's installation",
                        r"TESSAREN_SETUP_ENTRY = \S")
            finally:
                wine.reg("delete", key, "/f", *view)

        def busy(wine, p):
            # Windows Installer holds this mutex while it installs; another
            # installation meanwhile ends with 1618.
            holder = wine.start(self.a.helper, "hold", r"Global\_MSIExecute")
            check(holder.stdout.readline().strip() == b"held", "the helper does not hold the mutex")
            before = self.state(wine)
            rc = self.msiexec(wine, "/i", p["msi"])
            self.kill(holder)
            if rc == self.MSI_BUSY:
                self.nothing_left(wine, before)
                return
            check(rc == self.MSI_OK, "an installation during another ended with %r" % rc)
            check(self.msiexec(wine, "/x", p["msi"]) == self.MSI_OK, "uninstall failed")
            raise Skipped("Wine's msiexec takes no installer mutex: it installs at once, exit code 0")

        def in_prefix(wine, fn):
            """fn as a case in the prefix of wine, which then ends what the case
            started there and uninstalls what it left installed (after a
            failure), so that the next case starts from a clean system."""
            def run():
                try:
                    fn()
                finally:
                    for p in list(wine.procs):
                        self.kill(p)
                    wine.procs = []
                    for code in [c for c in self.entries(wine) if c.startswith("{")]:
                        self.msiexec(wine, "/x", code)
                    if not self.entries(wine) and self.installed_file(wine) is not None:
                        os.remove(os.path.join(self.sysdir(wine), "TessarenBss.scr"))
            return run

        p64 = packages("x64", self.a.scr64)
        p32 = packages("x86", self.a.scr)
        w64 = self.wine
        self.case("msi, 64-bit Windows, Tessaren-x64.msi: silent install into System32 with its entry (name, "
                  "publisher, version, icon), nothing in the user's settings; again; upgrades; older refused (1603); "
                  "uninstall by package and by product code leaves nothing; unknown product 1605", in_prefix(w64, lambda: life(w64, p64)))
        self.case("msi, 64-bit Windows, Tessaren-x64.msi: an upgrade over a running saver ends with 3010 and the "
                  "restart replaces its file; an uninstall over it ends with 3010 (Windows) or 0 (Wine)", in_prefix(w64, lambda: running(w64, p64)))
        self.case("msi, 64-bit Windows: Tessaren-x86.msi is refused (1603)",
                  in_prefix(w64, lambda: refused(w64, p32["msi"], (self.MSI_FATAL,), "the 32-bit package", r"VersionNT64 = \d")))
        self.case("msi, 64-bit Windows: refused (1603) while TessarenBss-Setup.exe's installation is there",
                  in_prefix(w64, lambda: setup_installed(w64, p64)))
        self.case("msi, 64-bit Windows: during another installation 1618", in_prefix(w64, lambda: busy(w64, p64)))

        # A fresh 32-bit prefix: 32-bit Windows, whose System32 is its only one.
        w32 = fresh_prefix32(os.path.join(self.work, "w32"), self.x.name)
        try:
            self.case("msi, 32-bit Windows, Tessaren-x86.msi: the same life", in_prefix(w32, lambda: life(w32, p32)))
            self.case("msi, 32-bit Windows, Tessaren-x86.msi: an upgrade over a running saver ends with 3010 and "
                      "the restart replaces its file; an uninstall over it ends with 3010 (Windows) or 0 (Wine)", in_prefix(w32, lambda: running(w32, p32)))
            self.case("msi, 32-bit Windows: Tessaren-x64.msi is refused (1633 or 1603)",
                      in_prefix(w32, lambda: refused(w32, p64["msi"], (self.MSI_PLATFORM, self.MSI_FATAL), "the 64-bit package")))
        finally:
            w32.stop_all()
            shutil.rmtree(w32.prefix, ignore_errors=True)
