"""The end-to-end group password."""

from e2elib.common import *  # noqa: F401,F403


class PasswordGroup:
    def group_password(self):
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
        self.case("password /a 1234 calls PwdChangePasswordA(SCRSAVE, 1234, 0, 0) and ends", with_provider)

        def without_provider():
            p = self.start_scr("/a", "1234", env={"WINEDLLOVERRIDES": "mscoree,mshtml=;mpr="})
            rc = self.ended(p, 20)
            check(rc == 0, "password change without provider did not end with 0 (%r)" % rc)
        self.case("password /a 1234 without a provider ends", without_provider)

        def faulting(kind):
            """A provider that crashes inside VerifyScreenSavePwd counts as
            refused: the saver stays, covered and with the cursor hidden, and
            the next key asks again; an accepted answer then closes it."""
            answer = os.path.join(self.work, "answer")
            fault = os.path.join(self.work, "fault")
            key = r"HKCU\Control Panel\Desktop"
            for f in (log,):
                if os.path.exists(f):
                    os.remove(f)
            open(answer, "w").write("1")
            open(fault, "w").write(kind)
            check(self.wine.reg("add", key, "/v", "ScreenSaveUsePassword", "/t", "REG_DWORD", "/d", "1", "/f") == 0,
                  "reg add failed")
            self.wine.install(self.a.cpl, "password.cpl")
            try:
                p = self.start_scr("/s", env={"TESSAREN_E2E_LOG": win_path(log), "TESSAREN_E2E_ANSWER": win_path(answer),
                                              "TESSAREN_E2E_FAULT": win_path(fault)})
                self.saver_up(p, ["/s"])
                self.focus_saver()

                def lines():
                    return open(log).read().split("\n") if os.path.exists(log) else []
                self.xdo("key", "a")
                check(poll(lambda: sum(1 for l in lines() if l.startswith("verify-fault")) == 1, 10),
                      "the provider did not fault: %r" % lines())
                check(stays(lambda: self.alive(p), 2.0), "the saver ended with the provider (%r)" % p.poll())
                check(not [w for w in self.windows() if w.cls == "#32770" and w.visible],
                      "a dialog shows after the fault")
                form = self.wait_form(lambda w: w.w >= SCREEN_W and w.h >= SCREEN_H, what="saver window")
                check(form.visible and form.exstyle & WS_EX_TOPMOST, "the saver window no longer covers: %r" % form)
                check(not self.cursor_showing(), "the cursor shows after the fault")
                fr = self.frame()
                check(fr.box is None or (fr.width <= 625 and fr.height <= 625), "the screen shows more than the saver")
                os.remove(fault)
                self.focus_saver()
                self.xdo("key", "b")
                rc = self.ended(p, 10)
                check(sum(1 for l in lines() if l.startswith("verify ")) == 2, "the next key did not ask again: %r" % lines())
                check(rc == 0, "the accepted password did not close the saver (%r)" % rc)
            finally:
                self.wine.reg("delete", key, "/v", "ScreenSaveUsePassword", "/f")
                self.wine.uninstall("password.cpl")
                if os.path.exists(fault):
                    os.remove(fault)
        self.case("password: a provider with an access violation counts as refused, the saver stays and asks again",
                  lambda: faulting("a"))
        self.case("password: a provider that raises an exception counts as refused, the saver stays and asks again",
                  lambda: faulting("r"))
