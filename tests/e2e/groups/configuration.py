"""The end-to-end group configuration."""

from e2elib.common import *  # noqa: F401,F403


class ConfigurationGroup:
    def group_configuration(self):
        for i, args in enumerate([[], ["/c"], ["/C"], ["-c"], ["/c:1234"]]):
            def one(args=args, first=(i == 0)):
                p = self.start_scr(*args)
                f = self.wait_form(lambda w: w.title == "Konfiguration", what="configuration dialog")
                check((f.x, f.y) == (192, 108), "dialog at %d,%d, not 192,108" % (f.x, f.y))
                # The design's 305 x 121, wider where the system's font makes a text wider.
                cw, ch = self.dialog_client96()
                check((f.cw, f.ch) == (cw, ch), "client %dx%d, not %dx%d" % (f.cw, f.ch, cw, ch))
                check(f.style & WS_CAPTION, "dialog without caption")
                check(not (f.exstyle & WS_EX_TOPMOST), "dialog is topmost")
                check(poll(lambda: not self.app_windows_visible(), 5), "application window visible (taskbar button)")
                # The dialog's face: grey client area, dark text, the icon.
                def painted():
                    px = self.x.pixels(f.cx, f.cy, 305, 121)
                    face = px[115][5]
                    dark = sum(1 for row in px[8:21] for c in row[8:297] if max(c) < 80)
                    icon = {px[y][x] for y in range(40, 72) for x in range(17, 49)}
                    bold = sum(1 for row in px[32:49] for c in row[56:297] if max(c) < 80)
                    return face[0] > 150 and face == px[5][300] and dark > 40 and len(icon) >= 4 and bold > 60
                check(poll(painted, 10, step=0.2), "dialog texts or icon not visible")
                if first:
                    self.shot("configuration")
                # Alt+F4 closes it like the close button, and the program ends.
                xids = self.xid_for(title="Konfiguration")
                check(xids, "no X window titled Konfiguration")
                self.xdo("windowfocus", "--sync", xids[0])
                self.xdo("key", "alt+F4")
                rc = self.ended(p, 10)
                check(rc == 0, "closing the dialog did not end the program with 0 (got %r)" % rc)
            self.case("configuration %s" % (" ".join(args) or "(no arguments)"), one)
        self.case("resources: version entries, string 1 = the saver's name, packed 24-bit logo 600 x 173, 32 x 32 16-colour icon", self.resources)
