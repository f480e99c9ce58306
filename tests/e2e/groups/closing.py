"""The end-to-end group closing."""

from e2elib.common import *  # noqa: F401,F403


class ClosingGroup:
    def group_closing(self):
        log = os.path.join(self.work, "provider.log")
        answer = os.path.join(self.work, "answer")
        hold = os.path.join(self.work, "hold")
        env = {"TESSAREN_E2E_LOG": win_path(log), "TESSAREN_E2E_ANSWER": win_path(answer),
               "TESSAREN_E2E_HOLD": win_path(hold)}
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
            check(poll(lambda: os.path.exists(log) and "verify-end 0" in open(log).read(), 10), "check not ended")
            check(stays(lambda: self.alive(p), 1.2), "refused password closed the saver")
            check(not self.cursor_showing(), "cursor shown after a refused password")
            open(answer, "w").write("1")
            self.focus_saver()
            self.xdo("key", "b")
            rc = self.ended(p, 10)
            check(len(calls()) == 2, "second key did not ask again: %r" % calls())
            check(rc == 0, "accepted password did not close the saver (%r)" % rc)
        self.case("closing: refused keeps the saver hidden-cursor, a later key asks again, accepted closes",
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
            check(poll(lambda: "verify-end 0" in open(log).read(), 10), "check not ended")
            check(self.alive(p), "refused check closed the saver")
            open(answer, "w").write("1")
            self.focus_saver()
            self.xdo("key", "d")
            check(self.ended(p, 10) == 0, "the saver did not close")
        self.case("closing: one close query at a time while the dialog waits", one_at_a_time)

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
        self.case("closing: Alt+F4 is a close request like a key, through the password check", alt_f4)

        def saver_handles(p):
            form = self.wait_form(lambda w: w.w >= SCREEN_W and w.h >= SCREEN_H, what="saver window")
            apps = [w for w in self.windows() if w.cls == "TessarenApplication" and w.pid == form.pid]
            check(apps, "no application window of the saver")
            return form.hwnd, apps[0].hwnd

        def send(hwnd, msg, w=0, l=0):
            rc, _ = self.wine.run(self.a.helper, "post", str(hwnd), str(msg), str(w), str(l), timeout=30)
            check(rc == 0, "message %d could not be posted" % msg)

        WM_CLOSE, WM_QUERYENDSESSION, WM_ENDSESSION = 0x10, 0x11, 0x16

        def foreign_close():
            setup(("REG_DWORD", "1"), ans="0")
            p = start_saver()
            form, app = saver_handles(p)
            for n, target in enumerate([form, app], start=1):
                send(target, WM_CLOSE)
                check(poll(lambda n=n: len(calls()) == n, 10), "WM_CLOSE from another process did not ask: %r" % calls())
                check(poll(lambda n=n: open(log).read().count("verify-end 0") == n, 10), "check not ended")
                check(stays(lambda: self.alive(p), 1.2), "WM_CLOSE closed the saver past a refused password")
            check(not self.cursor_showing(), "cursor shown after a refused password")
            open(answer, "w").write("1")
            send(form, WM_CLOSE)
            check(self.ended(p, 10) == 0, "WM_CLOSE with the password accepted did not close the saver")
            check(len(calls()) == 3, "password checks: %r" % calls())
        self.case("closing: WM_CLOSE posted by another process to the form or the application window asks "
                  "for the password", foreign_close)

        def session_end():
            setup(("REG_DWORD", "1"), ans="0")
            p = start_saver()
            form, _ = saver_handles(p)
            rc, out = self.wine.run(self.a.helper, "send", str(form), str(WM_QUERYENDSESSION), "0", "0", timeout=30)
            check(rc == 0 and out.strip() == "answer 1", "the saver did not let the session end: %r %r" % (rc, out))
            # The system ends the process after WM_ENDSESSION(TRUE); the
            # message from anyone else ends nothing.
            send(form, WM_ENDSESSION, 1, 0)
            check(stays(lambda: self.alive(p), 1.5), "WM_ENDSESSION from another process ended the saver")
            check(calls() == [], "the session end asked for the password: %r" % calls())
        self.case("closing: logoff and shutdown are never blocked by the password, and WM_ENDSESSION from "
                  "another process does not end the saver", session_end)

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
            self.case("closing: %s %s" % (name, "asks" if asks else "closes without a dialog"), one)
