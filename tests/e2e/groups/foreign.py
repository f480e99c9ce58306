"""The end-to-end group foreign: a protected saver run against another process
of the same desktop. With a password required and a provider that refuses,
no message, posted or sent, to the saver's form, its application window, its
thread, its display control or a cover ends the run, hides it, moves it or
freezes it; where a close is requested the provider is asked, and the
session end is still answered with yes. The same holds for what another
process does to the saver's windows themselves: moving one into a window of
its own (which it then destroys, or ends with), restyling it, making it
transparent, disabling it, or showing the hidden application window or
opening its menu."""

from e2elib.common import *  # noqa: F401,F403

WM_DESTROY, WM_CLOSE, WM_QUERYENDSESSION, WM_QUIT = 0x02, 0x10, 0x11, 0x12
WM_ENDSESSION, WM_SHOWWINDOW, WM_NCDESTROY, WM_SYSCOMMAND = 0x16, 0x18, 0x82, 0x112
SC_CLOSE, SC_MINIMIZE, SC_MOVE = 0xF060, 0xF020, 0xF010
SC_MAXIMIZE, SC_RESTORE, SC_KEYMENU = 0xF030, 0xF120, 0xF100
SW_HIDE, SW_SHOWNORMAL, SW_MINIMIZE, SW_SHOW, SW_RESTORE = 0, 1, 6, 5, 9
SWP_NOSIZE, SWP_NOMOVE, SWP_HIDEWINDOW = 0x1, 0x2, 0x80
WS_MINIMIZE, WS_CHILD, WS_VISIBLE, WS_DISABLED = 0x20000000, 0x40000000, 0x10000000, 0x08000000
WS_EX_LAYERED = 0x80000
GWL_STYLE, GWL_EXSTYLE = -16, -20
CONTROL_CLASS = "TessarenControl"
WATCH_CLASS = "TessarenDisplayWatch"

# One case: its name, the steps (what the helper does, to which window) and
# how many password checks it must cause. A step is (kind, target, args):
# kind post/send/thread/show/place; target form/app/control/cover.
ROWS = [
    ("WM_QUIT posted to the thread", [("thread", "form", (WM_QUIT, 0, 0))], 0),
    ("WM_QUIT posted to the form", [("post", "form", (WM_QUIT, 0, 0))], 0),
    ("WM_QUIT posted to the application window", [("post", "app", (WM_QUIT, 0, 0))], 0),
    ("WM_QUIT posted to the display control", [("post", "control", (WM_QUIT, 0, 0))], 0),
    ("WM_QUIT posted to the cover", [("post", "cover", (WM_QUIT, 0, 0))], 0),
    ("WM_QUIT sent to the form", [("send", "form", (WM_QUIT, 0, 0))], 0),
    ("WM_QUIT sent to the application window", [("send", "app", (WM_QUIT, 0, 0))], 0),
]
for _m, _n in ((WM_DESTROY, "WM_DESTROY"), (WM_NCDESTROY, "WM_NCDESTROY")):
    for _how in ("post", "send"):
        for _t, _tn in (("form", "the form"), ("app", "the application window"), ("control", "the display control"),
                        ("cover", "the cover")):
            _verb = "posted" if _how == "post" else "sent"
            ROWS.append(("%s %s to %s" % (_n, _verb, _tn), [(_how, _t, (_m, 0, 0))], 0))
            if _m == WM_NCDESTROY:
                # The window must still be bound: a close request after it asks.
                ROWS.append(("%s %s to %s, then WM_CLOSE" % (_n, _verb, _tn),
                             [(_how, _t, (_m, 0, 0)), ("post", _t, (WM_CLOSE, 0, 0))], 1))
for _how in ("post", "send"):
    _verb = "posted" if _how == "post" else "sent"
    for _t, _tn in (("form", "the form"), ("app", "the application window"), ("control", "the display control"),
                    ("cover", "the cover")):
        ROWS.append(("WM_CLOSE %s to %s" % (_verb, _tn), [(_how, _t, (WM_CLOSE, 0, 0))], 1))
        ROWS.append(("WM_SYSCOMMAND SC_CLOSE %s to %s" % (_verb, _tn), [(_how, _t, (WM_SYSCOMMAND, SC_CLOSE, 0))], 1))
    for _t, _tn in (("form", "the form"), ("app", "the application window")):
        ROWS.append(("WM_ENDSESSION(1) %s to %s" % (_verb, _tn), [(_how, _t, (WM_ENDSESSION, 1, 0))], 0))
        ROWS.append(("WM_QUERYENDSESSION sent, then WM_ENDSESSION(1) %s to %s" % (_verb, _tn),
                     [("query", _t, (WM_QUERYENDSESSION, 0, 0)), (_how, _t, (WM_ENDSESSION, 1, 0))], 0))
    for _t, _tn in (("form", "the form"), ("cover", "the cover")):
        ROWS.append(("WM_SHOWWINDOW(FALSE) %s to %s" % (_verb, _tn), [(_how, _t, (WM_SHOWWINDOW, 0, 1))], 0))
        ROWS.append(("WM_SYSCOMMAND SC_MINIMIZE %s to %s" % (_verb, _tn), [(_how, _t, (WM_SYSCOMMAND, SC_MINIMIZE, 0))], 0))
    ROWS.append(("WM_SYSCOMMAND SC_MOVE %s to the form" % _verb, [(_how, "form", (WM_SYSCOMMAND, SC_MOVE, 0))], 0))
for _t, _tn in (("form", "the form"), ("control", "the display control"), ("cover", "the cover")):
    ROWS.append(("ShowWindow(SW_HIDE) on %s" % _tn, [("show", _t, (SW_HIDE,))], 0))
    ROWS.append(("ShowWindow(SW_MINIMIZE) on %s" % _tn, [("show", _t, (SW_MINIMIZE,))], 0))
    ROWS.append(("SetWindowPos(SWP_HIDEWINDOW) on %s" % _tn,
                 [("place", _t, ("top", 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE))], 0))
    ROWS.append(("SetWindowPos moving and shrinking %s" % _tn, [("place", _t, ("top", 100, 80, 300, 200, 0))], 0))
for _z in ("notopmost", "bottom"):
    for _t, _tn in (("form", "the form"), ("cover", "the cover")):
        ROWS.append(("SetWindowPos(HWND_%s) on %s" % (_z.upper(), _tn),
                     [("place", _t, (_z, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE))], 0))

# What another process does to the windows themselves. SetParent into a
# window of its own: held there (the window must leave it at once), destroyed
# at once with it, or taken along when that process ends.
for _t, _tn in (("form", "the form"), ("cover", "the cover"), ("control", "the display control"),
                ("app", "the application window"), ("watch", "the display watch")):
    ROWS.append(("SetParent of %s into another process's window, held there" % _tn, [("adopt", _t, ("hold",))], 0))
for _t, _tn in (("form", "the form"), ("cover", "the cover")):
    ROWS.append(("SetParent of %s into another process's window, destroyed at once" % _tn,
                 [("adopt", _t, ("destroy",))], 0))
    ROWS.append(("SetParent of %s into another process's window, which then ends" % _tn, [("adopt", _t, ("exit",))], 0))
    for _flag, _fn in ((WS_CHILD, "WS_CHILD"), (WS_MINIMIZE, "WS_MINIMIZE"), (WS_DISABLED, "WS_DISABLED")):
        ROWS.append(("SetWindowLong %s set on %s" % (_fn, _tn), [("style", _t, (GWL_STYLE, "%x" % _flag, "0"))], 0))
    ROWS.append(("SetWindowLong WS_VISIBLE cleared on %s" % _tn, [("style", _t, (GWL_STYLE, "0", "%x" % WS_VISIBLE))], 0))
    ROWS.append(("WS_EX_LAYERED with opacity 0 on %s" % _tn, [("layered", _t, (0,))], 0))
    ROWS.append(("EnableWindow(FALSE) on %s" % _tn, [("enable", _t, (0,))], 0))
ROWS.append(("SetWindowLong WS_VISIBLE cleared on the display control",
             [("style", "control", (GWL_STYLE, "0", "%x" % WS_VISIBLE))], 0))
ROWS.append(("SetWindowLong WS_VISIBLE set on the application window",
             [("style", "app", (GWL_STYLE, "%x" % WS_VISIBLE, "0"))], 0))
for _s, _sn in ((SW_SHOW, "SW_SHOW"), (SW_SHOWNORMAL, "SW_SHOWNORMAL"), (SW_RESTORE, "SW_RESTORE"),
                (SW_MINIMIZE, "SW_MINIMIZE")):
    ROWS.append(("ShowWindow(%s) on the application window" % _sn, [("show", "app", (_s,))], 0))
for _how in ("post", "send"):
    _verb = "posted" if _how == "post" else "sent"
    for _c, _cn in ((SC_RESTORE, "SC_RESTORE"), (SC_MAXIMIZE, "SC_MAXIMIZE"), (SC_MINIMIZE, "SC_MINIMIZE"),
                    (SC_KEYMENU, "SC_KEYMENU")):
        ROWS.append(("WM_SYSCOMMAND %s %s to the application window" % (_cn, _verb),
                     [(_how, "app", (WM_SYSCOMMAND, _c, 0))], 0))
    ROWS.append(("WM_SYSCOMMAND SC_KEYMENU %s to the form" % _verb, [(_how, "form", (WM_SYSCOMMAND, SC_KEYMENU, 0))], 0))
    ROWS.append(("WM_CLOSE %s to the display watch" % _verb, [(_how, "watch", (WM_CLOSE, 0, 0))], 1))
    ROWS.append(("WM_SYSCOMMAND SC_CLOSE %s to the display watch" % _verb, [(_how, "watch", (WM_SYSCOMMAND, SC_CLOSE, 0))], 1))

# A refused password leaves the last frame standing (nothing starts the frame
# timer again): the cases that ask come after those that watch the animation.
ROWS.sort(key=lambda row: row[2])


class ForeignGroup:
    def group_foreign(self):
        log = os.path.join(self.work, "provider.log")
        answer = os.path.join(self.work, "answer")
        env = {"TESSAREN_E2E_LOG": win_path(log), "TESSAREN_E2E_ANSWER": win_path(answer)}
        key = r"HKCU\Control Panel\Desktop"
        open(answer, "w").write("0")
        if os.path.exists(log):
            os.remove(log)
        check(self.wine.reg("add", key, "/v", "ScreenSaveUsePassword", "/t", "REG_DWORD", "/d", "1", "/f") == 0,
              "reg add failed")
        self.wine.install(self.a.cpl, "password.cpl")

        def calls():
            if not os.path.exists(log):
                return 0
            return sum(1 for l in open(log).read().split("\n") if l.startswith("verify "))

        def ended_checks():
            if not os.path.exists(log):
                return 0
            return open(log).read().count("verify-end 0")

        run = {}

        def saver():
            """The saver run with its windows, started anew when the last case ended it."""
            p = run.get("p")
            if p is not None and self.alive(p):
                return run
            if p is not None:
                self.kill(p)
            p = self.start_scr("/s", env=env)
            # The run outlives the case that started it: this group ends it.
            self.wine.procs.remove(p)
            self.saver_up(p, ["/s"])
            run.update(p=p, refused=False)
            refind(run)
            return run

        def refind(r):
            """The run's windows, found anew (a window destroyed from outside
            is made anew with another handle)."""
            form = self.wait_form(lambda w: w.w >= SCREEN_W and w.h >= SCREEN_H, what="saver window")
            ws = self.windows()
            apps = [w for w in ws if w.cls == "TessarenApplication" and w.pid == form.pid]
            covers = [w for w in ws if w.cls == self.COVER_CLASS and w.pid == form.pid and w.visible]
            watches = [w for w in ws if w.cls == WATCH_CLASS and w.pid == form.pid]
            controls = [w for w in self.windows(children=form.hwnd) if w.cls == CONTROL_CLASS]
            check(apps and covers and controls and watches, "windows of the saver missing: %r" % ws)
            r.update(form=form.hwnd, app=apps[0].hwnd, cover=covers[0].hwnd, control=controls[0].hwnd,
                     watch=watches[0].hwnd, pid=form.pid)

        def step(r, kind, target, args):
            # A start of the helper that fails under Wine (an exit code that is
            # none of the helper's own) delivered nothing: it is tried again.
            for attempt in range(3):
                rc = step_once(r, kind, target, args)
                if rc in (0, 2, 3, 7, 9):
                    return rc
                print("NOTE the helper's %s to %s did not start (exit code %r), try %d of 3" % (kind, target, rc,
                                                                                            attempt + 1), flush=True)
            return rc

        def step_once(r, kind, target, args):
            h = str(r[target])
            a = [str(x) for x in args]
            if kind == "post":
                rc, out = self.wine.run(self.a.helper, "post", h, *a, timeout=30)
            elif kind == "thread":
                rc, out = self.wine.run(self.a.helper, "thread", h, *a, timeout=30)
            elif kind in ("send", "query"):
                rc, out = self.wine.run(self.a.helper, "send", h, *a, timeout=30)
                if kind == "query":
                    check(rc == 0 and out.strip() == "answer 1", "the session end was not answered yes: %r %r" % (rc, out))
            elif kind in ("show", "adopt", "style", "layered", "enable"):
                rc, out = self.wine.run(self.a.helper, kind, h, *a, timeout=30)
            else:
                rc, out = self.wine.run(self.a.helper, "place", h, *a, timeout=30)
            return rc

        def screen():
            return self.x.raw(0, 0, SCREEN_W, SCREEN_H)[0]

        def printed_frames_differ(hwnd):
            """Whether two prints of the saver window, a second apart, differ."""
            shots = []
            for i in range(2):
                out = os.path.join(self.work, "still-up-%d.bmp" % i)
                if os.path.exists(out):
                    os.remove(out)
                rc, _ = self.wine.run(self.a.helper, "print", str(hwnd), win_path(out), timeout=60)
                if rc != 0 or not os.path.exists(out):
                    return False
                shots.append(open(out, "rb").read())
                if i == 0:
                    time.sleep(1.0)
            return shots[0] != shots[1]

        def still_up(r):
            """The run as it was: alive, its window shown over the screen and
            topmost, the display control and the cover shown, the animation
            going on (after a refused password: its last frame standing)."""
            p = r["p"]
            check(stays(lambda: self.alive(p), 1.0), "the saver ended")
            if r.pop("refind", False):
                # Made anew after it was destroyed from outside: shown again at once.
                poll(lambda: [w for w in self.forms() if w.pid == r["pid"] and w.w >= SCREEN_W], 10, step=0.2)
                refind(r)
            ws = {w.hwnd: w for w in self.windows()}
            f = ws.get(r["form"])
            check(f is not None, "the saver window is gone or no longer top-level")
            check(f.visible and not (f.style & WS_MINIMIZE), "the saver window is hidden or minimised: %r" % f)
            check(not (f.style & (WS_CHILD | WS_DISABLED)) and not (f.exstyle & WS_EX_LAYERED),
                  "the saver window is restyled: %r" % f)
            check((f.x, f.y, f.w, f.h) == (0, 0, SCREEN_W, SCREEN_H), "the saver window moved: %r" % f)
            check(f.exstyle & WS_EX_TOPMOST, "the saver window is no longer topmost: %r" % f)
            c = ws.get(r["cover"])
            check(c is not None and c.visible and not (c.style & WS_MINIMIZE), "the cover is gone or hidden: %r" % c)
            check((c.w, c.h) == self.SECOND and c.exstyle & WS_EX_TOPMOST, "the cover moved or sank: %r" % c)
            check(not (c.style & (WS_CHILD | WS_DISABLED)) and not (c.exstyle & WS_EX_LAYERED),
                  "the cover is restyled: %r" % c)
            a = ws.get(r["app"])
            check(a is not None and not a.visible, "the application window is gone or shown: %r" % (a,))
            wa = ws.get(r["watch"])
            check(wa is not None and not wa.visible, "the display watch is gone or shown: %r" % (wa,))
            rc, out = self.wine.run(self.a.helper, "menus", str(r["pid"]), timeout=30)
            check(rc != 0 or out.strip() == "menus 0", "a menu of the saver is open: %r" % out)
            kids = {k.hwnd: k for k in self.windows(children=r["form"])}
            k = kids.get(r["control"])
            check(k is not None and k.visible, "the display control is gone or hidden: %r" % (k,))
            check((k.x, k.y, k.w, k.h) == (0, 0, SCREEN_W, SCREEN_H), "the display control moved: %r" % k)
            if r["refused"]:
                fr = self.frame()
                check(fr.box is None or (fr.width <= 625 and fr.height <= 625), "the screen shows more than the saver")
            else:
                # The display path is what is watched here: the frame timer
                # runs only while the saver is the active program, and
                # without a window manager a step can move the X focus.
                moved = False
                for _ in range(4):
                    self.focus_saver()
                    first = screen()
                    if poll(lambda: screen() != first, 2.5, step=0.1):
                        moved = True
                        break
                if not moved:
                    # This X server shows the second monitor at 0, 0, so a
                    # cover raised by a foreign show can stand over the saver
                    # window, which no real monitor layout allows: then the
                    # saver window's own frames, printed, tell whether the
                    # animation goes on.
                    self.focus_saver()
                    moved = printed_frames_differ(r["form"])
                    if moved:
                        print("  NOTE the screen showed no change (a cover over the saver window); "
                              "its printed frames went on", flush=True)
                check(moved, "the animation froze")
            check(poll(lambda: not self.cursor_showing(), 5, step=0.2), "the cursor shows")

        results = []
        try:
            for name, steps, asks in ROWS:
                def one(steps=steps, asks=asks):
                    try:
                        one_case(steps, asks)
                    except BaseException:
                        # The next case starts from a fresh run.
                        if run.get("p") is not None:
                            self.kill(run["p"])
                        raise

                def one_case(steps, asks):
                    r = saver()
                    # The frame timer runs while the saver is the active
                    # program; without a window manager the focus can stray.
                    self.focus_saver()
                    n0, e0 = calls(), ended_checks()
                    for kind, target, args in steps:
                        rc = step(r, kind, target, args)
                        check(rc == 0, "the helper could not do %s %r to %s (%r)" % (kind, args, target, rc))
                        if kind == "adopt" and args[0] != "hold":
                            r["refind"] = True
                    if asks:
                        r["refused"] = True
                        check(poll(lambda: calls() == n0 + asks, 10), "the provider was not asked (%d calls)" % (calls() - n0))
                        check(poll(lambda: ended_checks() == e0 + asks, 10), "the check did not end")
                    still_up(r)
                    check(calls() == n0 + asks, "password checks: %d, %d expected" % (calls() - n0, asks))
                self.case("foreign: %s%s" % (name, ", asks" if asks else ""), one)
                results.append(name)
            if run.get("p") is not None and self.alive(run["p"]):
                self.shot("foreign")  # the run after all the cases above

            def session_end():
                # The system's own session end: every window is asked and
                # answers yes, no password is asked, and the system may then
                # end the process itself.
                r = saver()
                n0 = calls()
                rc, out = self.wine.run("wineboot", "--end-session", timeout=120)
                check(rc == 0, "the session end was refused (%r %r)" % (rc, out))
                check(calls() == n0, "the session end asked for the password")
                print("  after the session end the saver %s" % ("lives on" if self.alive(r["p"]) else
                                                               "was ended by the system (%r)" % r["p"].poll()))
            self.case("foreign: the session end (wineboot --end-session) is answered yes without a password", session_end)

            # A close with the password accepted still ends the run.
            def accepted():
                r = saver()
                open(answer, "w").write("1")
                step(r, "post", "form", (WM_CLOSE, 0, 0))
                check(self.ended(r["p"], 10) == 0, "the accepted close did not end the saver")
                check(poll(lambda: not [w for w in self.windows() if w.cls in (FORM_CLASS, self.COVER_CLASS)], 10),
                      "windows left after the end")
            self.case("foreign: after all that, WM_CLOSE with the password accepted ends the run", accepted)
        finally:
            if run.get("p") is not None:
                self.kill(run["p"])
            self.wine.reg("delete", key, "/v", "ScreenSaveUsePassword", "/f")
            self.wine.uninstall("password.cpl")
