"""The end-to-end group saver."""

from e2elib.common import *  # noqa: F401,F403


class SaverGroup:
    def resources(self):
        rc, out = self.wine.run(self.a.helper, "resources", self.a.scr, timeout=60)
        check(rc == 0, "resources unreadable (%d)" % rc)
        got = dict(l.split("=", 1) for l in out.splitlines() if "=" in l)
        want = {
            "fixed": "1.0.0.3/1.0.0.3 flags=20",
            "translation": "040704e4",
            "FileVersion": "1.0.0.3", "ProductVersion": "1.0.0.0", "ProductName": "Die Tessaren",
            "InternalName": "TessarenBss1", "OriginalFilename": "TessarenBss1",
            "Comments": "einfaches Ein-/Ausblenden des Tessaren-Logos", "Spezielles Build": "alpha",
            "FileDescription": 'Bildschirmschoner "Die Tessaren"',
            # The name in the system's screensaver list.
            "string1": "Die Tessaren",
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
            answer = os.path.join(self.work, "move.answer")
            open(answer, "w").write("1")
            if os.path.exists(log):
                os.remove(log)
            self.wine.install(self.a.cpl, "password.cpl")
            check(self.wine.reg("add", r"HKCU\Control Panel\Desktop", "/v", "ScreenSaveUsePassword", "/t", "REG_DWORD",
                                "/d", "1", "/f") == 0, "reg add failed")
            try:
                self.xdo("mousemove", "500", "400")
                p = self.start_scr("/s", env={"TESSAREN_E2E_LOG": win_path(log), "TESSAREN_E2E_ANSWER": win_path(answer)})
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
