"""The end-to-end group dpi."""

from e2elib.common import *  # noqa: F401,F403


class DpiGroup:
    # ---- pixels per inch
    @staticmethod
    def ink(px, x0=0, x1=None):
        """The box of the dark pixels (text) of rows of pixels: (left, top, right, bottom)."""
        xs, ys = [], []
        for y, row in enumerate(px):
            d = [x for x, c in enumerate(row[x0:x1], x0) if max(c) < 80]
            if d:
                ys.append(y)
                xs += [d[0], d[-1] + 1]
        return (min(xs), min(ys), max(xs), max(ys) + 1) if xs else None

    def dialog_checked(self, ppi):
        """Shows the dialog and checks its size and the first two labels; returns their text boxes."""
        (x, y), (cw, ch), w1, s = self.dialog_layout(ppi)
        p = self.start_scr("/c")
        f = self.wait_form(lambda w: w.title == "Konfiguration", what="configuration dialog")
        check((f.x, f.y) == (x, y), "dialog at %d,%d, not %d,%d" % (f.x, f.y, x, y))
        check((f.cw, f.ch) == (cw, ch), "client %dx%d, not %dx%d" % (f.cw, f.ch, cw, ch))
        inks = []

        def painted():
            px = self.x.pixels(f.cx, f.cy, f.cw, f.ch)
            inks[:] = [self.ink(px[s(8):s(8) + s(13) + 2]), self.ink(px[s(32):s(32) + s(17) + 2], s(56))]
            return all(inks)
        check(poll(painted, 10, step=0.2), "dialog texts not visible")
        self.shot("configuration-%d" % ppi)
        l1 = inks[0]
        # The first label's text shows whole: all of its width, inside the
        # margins, centred in the dialog.
        # (The ink is a little narrower than the text: the glyphs' side bearings.)
        check(l1[2] - l1[0] >= w1 - max(4, w1 // 40), "first label cut off: ink %r of a text %d wide" % (l1, w1))
        check(l1[0] >= s(8) - 1 and l1[2] <= cw - s(8) + 1, "first label beyond the margins: %r in %d" % (l1, cw))
        check(abs(l1[0] + l1[2] - cw) <= 4, "first label not centred: %r in %d" % (l1, cw))
        self.kill(p)
        return f, inks

    def group_dpi(self):
        def manifest():
            rc, out = self.wine.run(self.a.helper, "manifest", self.a.scr, timeout=60)
            check(rc == 0, "no manifest in the program (%d)" % rc)
            for want in ["<dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true/pm</dpiAware>",
                         ">PerMonitorV2, PerMonitor</dpiAwareness>", 'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"',
                         'publicKeyToken="6595b64144ccf1df"', 'level="asInvoker"',
                         '<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>',
                         '<supportedOS Id="{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"/>']:
                check(want in out, "manifest without %r" % want)
        self.case("dpi: the manifest declares per-monitor awareness, common controls 6 and the supported systems", manifest)

        def set_ppi(ppi):
            if ppi == 96:
                self.wine.reg("delete", r"HKCU\Control Panel\Desktop", "/v", "LogPixels", "/f")
            else:
                check(self.wine.reg("add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels", "/t", "REG_DWORD",
                                    "/d", str(ppi), "/f") == 0, "reg add failed")
            # The setting is read when the session starts.
            self.wine.stop_all()
            self.wine.run(self.a.helper, "windows", timeout=120)

        seen = {}

        def dialog(ppi):
            def one():
                set_ppi(ppi)
                seen[ppi] = self.dialog_checked(ppi)
                if ppi != 96 and 96 in seen:
                    # Positions, sizes and fonts by 1.5 over the design's 96.
                    (f0, (a0, b0)), (f1, (a1, b1)) = seen[96], seen[ppi]
                    r = ppi / 96
                    check(ppi == 144, "the bands below are those of 144 ppi")
                    for what, v0, v1 in [("window width", f0.w, f1.w), ("window height", f0.h, f1.h),
                                         ("first text height", a0[3] - a0[1], a1[3] - a1[1]),
                                         ("first text width", a0[2] - a0[0], a1[2] - a1[0]),
                                         ("bold text height", b0[3] - b0[1], b1[3] - b1[1]),
                                         ("bold text width", b0[2] - b0[0], b1[2] - b1[0]),
                                         ("bold text top", 32 + b0[1], 48 + b1[1])]:
                        check(abs(v1 / v0 - r) <= 0.12 * r, "%s %d at %d ppi against %d at 96" % (what, v1, ppi, v0))
            return one
        self.case("dpi 96: the dialog as designed, its texts whole", dialog(96))
        self.case("dpi 144: the dialog and its texts 1.5 times the design's, its texts whole", dialog(144))

        def saver():
            set_ppi(144)
            p = self.start_scr("/s")
            self.saver_up(p, ["/s"])
            # The logo at its own pixel size on a back surface of the screen's:
            # a frame shows it exactly as large as the picture.
            (bl, bt, br, bb), _ = bitmap_box(self.a.logo)
            frames = []

            def whole():
                fr = self.frame()
                frames[:] = [fr]
                return fr.box is not None and (fr.width, fr.height) == (br - bl, bb - bt)
            check(poll(whole, 20, step=0.1), "no frame with the logo at its own size (last box %r, picture %dx%d)"
                  % (frames[0].box if frames else None, br - bl, bb - bt))
            self.focus_saver()
            self.xdo("key", "x")
            check(self.ended(p, 10) == 0, "a key did not end the saver with 0")
        self.case("dpi 144: the saver covers the screen and draws the logo at its own pixel size", saver)
