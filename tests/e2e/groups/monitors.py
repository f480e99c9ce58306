"""The end-to-end group monitors."""

from e2elib.common import *  # noqa: F401,F403


class MonitorsGroup:
    def covers(self):
        return [w for w in self.windows() if w.cls == self.COVER_CLASS]

    def group_monitors(self):
        # Runs on two monitors (this group's X server has a second screen of
        # 800 x 600; Xvfb puts both at the origin, so the covers are checked
        # by size and style), then on one.
        rc, out = self.wine.run(self.a.helper, "monitors", timeout=60)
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
            self.shot("monitors")
            # A display-change notice with the monitors unchanged keeps the
            # cover as it is (no second one, no new window).
            c0 = cover_up()
            watch = [w for w in self.windows() if w.cls == "TessarenDisplayWatch"]
            check(len(watch) == 1 and not watch[0].visible, "no hidden display-change watch: %r" % watch)
            rc, _ = self.wine.run(self.a.helper, "post", str(watch[0].hwnd), "126", "32", str(768 << 16 | 1024),
                                  timeout=30)
            check(rc == 0, "the notice could not be posted")
            check(stays(lambda: [c.hwnd for c in self.covers()] == [c0.hwnd], 1.5),
                  "the covers changed on a notice without a change: %r" % self.covers())
            self.focus_saver()
            self.xdo("key", "a")
            check(self.ended(p, 10) == 0, "a key did not end the saver with 0")
            check(poll(all_gone, 10, step=0.2), "windows left after the end: %r" % self.windows())
        self.case("monitors: two monitors, the saver run makes one cover of the second's size; a key ends both",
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
        self.case("monitors: a character key over the cover ends the saver, keys without one do not", key_on_cover)

        def other_modes():
            # One after the other: a second copy would end at once.
            p = self.start_scr("/c")
            self.wait_form(lambda w: w.title == "Konfiguration", what="configuration dialog")
            check(stays(lambda: not self.covers(), 1.5), "the configuration made a cover: %r" % self.covers())
            check(self.alive(p), "the configuration ended")
            self.kill(p)
            host = self.wine.start(self.a.helper, "host", "152", "112", "300", "200")
            h = host.stdout.readline().decode().strip()
            check(h.isdigit(), "host did not start")
            v = self.start_scr("/p", h)
            check(poll(lambda: self.windows(children=h), 20, 0.2), "no preview in its host")
            check(stays(lambda: not self.covers(), 1.5), "the preview made a cover: %r" % self.covers())
            check(self.alive(v), "the preview ended")
        self.case("monitors: configuration and preview make no cover", other_modes)

        def single():
            # A screen of its own with one monitor.
            self.wine.stop_all()
            self.x.stop()
            self.x = XServer(self.a.depth)
            self.x.start()
            self.wine.env["DISPLAY"] = self.x.name
            self.wine.run(self.a.helper, "windows", timeout=120)
            rc, out = self.wine.run(self.a.helper, "monitors", timeout=60)
            check(len([l for l in out.splitlines() if l.startswith("monitor ")]) == 1, "not one monitor: %r" % out)
            p = self.start_scr("/s")
            self.saver_up(p, ["/s"])
            check(stays(lambda: not self.covers(), 1.5), "a cover on a single monitor: %r" % self.covers())
            self.focus_saver()
            self.xdo("key", "a")
            check(self.ended(p, 10) == 0, "a key did not end the saver with 0")
        self.case("monitors: a single monitor makes no cover", single)
