"""The run of one group: the shared helpers of every group, and the start
and end of the group's display and prefix."""

from e2elib.common import *  # noqa: F401,F403

class RunBase:
    """One group's run: its X display, its Wine prefix, the helper's views of
    the windows, and the cases with their results."""

    def __init__(self, a):
        self.a = a
        self.bits = a.bits
        # Names the build and, where it is not the prefix's GDI one, the renderer.
        self.tag = "win%d%s" % (a.bits, "-gl" if a.renderer == "default" else "")
        self.work = os.path.abspath(a.work)
        self.x = XServer(a.depth)
        self.wine = None
        self.results = []

    # helpers
    def windows(self, children=None):
        return self.wine.windows(self.a.helper, children)

    def forms(self, visible_only=True):
        return [w for w in self.windows() if w.cls == FORM_CLASS and (w.visible or not visible_only)]

    def cursor_showing(self):
        # The helper is a program of its own; on a loaded machine one start
        # can fail, so it is asked again before the state counts as unreadable.
        for _ in range(3):
            rc, out = self.wine.run(self.a.helper, "cursor", timeout=30)
            if rc == 0 and out.startswith("showing"):
                return out.split()[1] == "1"
            time.sleep(0.2)
        check(False, "cursor state unreadable (%r, %r)" % (rc, out))

    def app_windows_visible(self):
        return [w for w in self.windows() if w.title == APP_TITLE and w.visible]

    def wait_form(self, pred, timeout=20, what="form"):
        found = []

        def look():
            found[:] = [w for w in self.forms() if pred(w)]
            return bool(found)
        check(poll(look, timeout, step=0.2), "no %s appeared; windows: %r" % (what, self.forms(False)))
        return found[0]

    def xid_for(self, title=None, pid=None):
        args = ["xdotool", "search", "--onlyvisible"]
        args += ["--name", "^%s$" % title] if title else ["--pid", str(pid)]
        p = subprocess.run(args, env=self.wine.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        ids = [int(x) for x in p.stdout.split()]
        return ids

    def xdo(self, *args):
        subprocess.run(["xdotool"] + [str(a) for a in args], env=self.wine.env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=20)

    def focus_saver(self):
        ids = poll(self.largest_xwin, 10, step=0.2)
        check(ids, "no X window for the saver")
        self.xdo("windowfocus", "--sync", ids[0])

    def largest_xwin(self):
        p = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", "tessarenbss"], env=self.wine.env,
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        best = []
        for xid in [int(x) for x in p.stdout.split()]:
            g = subprocess.run(["xdotool", "getwindowgeometry", "--shell", str(xid)], env=self.wine.env,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout.decode()
            d = dict(l.split("=", 1) for l in g.split() if "=" in l)
            if int(d.get("WIDTH", 0)) >= SCREEN_W and int(d.get("HEIGHT", 0)) >= SCREEN_H:
                best.append(xid)
        return best

    def ended(self, p, timeout):
        try:
            return p.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def alive(self, p):
        return p.poll() is None

    def shot(self, name):
        path = os.path.join(self.a.screenshots, "%s-%s.png" % (self.tag, name))
        self.x.screenshot(path)
        return path

    def start_scr(self, *args, exe=None, env=None):
        return self.wine.start(exe or self.a.scr, *args, env=env)

    def kill(self, p):
        if p.poll() is None:
            try:
                os.killpg(p.pid, signal.SIGKILL)
            except OSError:
                pass
            p.wait(10)

    def case(self, name, fn):
        # TESSAREN_E2E_CASES (a regular expression) runs only the cases whose
        # names match it, for work on a few of them.
        only = os.environ.get("TESSAREN_E2E_CASES")
        if only and not re.search(only, name):
            return
        t0 = time.monotonic()
        try:
            fn()
            self.results.append((name, True, ""))
            print("PASS %s (%.1f s)" % (name, time.monotonic() - t0), flush=True)
        except Skipped as e:
            print("SKIP %s: %s" % (name, e), flush=True)
        except Exception as e:  # noqa: BLE001 - every failure is reported
            detail = "%s: %s" % (type(e).__name__, e)
            if not isinstance(e, Failure):
                detail += "\n" + traceback.format_exc()
            self.results.append((name, False, detail))
            print("FAIL %s: %s" % (name, detail), flush=True)
        finally:
            # Whatever a case left running goes before the next one.
            for p in list(self.wine.procs):
                self.kill(p)
            self.wine.procs = []

    # ---- the configuration dialog's layout, shared by several groups
    LABEL1 = "Dieser Bildschirmschoner ben\\u00f6tigt noch keine Konfiguration."

    def text_width(self, height, weight, text):
        rc, out = self.wine.run(self.a.helper, "textwidth", str(height), str(weight), text, timeout=60)
        check(rc == 0 and out.startswith("width "), "text width unreadable (%r, %r)" % (rc, out))
        return int(out.split()[1])

    def dialog_layout(self, ppi):
        """The configuration dialog as it should be on a screen of ppi pixels per
        inch: its place, its client size (the design's, scaled, and wider where
        the first label's text needs it) and that label's text width."""
        def s(v):
            return int(v * ppi / 96 + 0.5)
        w1 = self.text_width(-s(11), 400, self.LABEL1)
        return (s(192), s(108)), (max(s(305), w1 + 2 * s(8)), s(121)), w1, s

    def dialog_client96(self):
        """The dialog's client size at 96 pixels per inch, asked once."""
        if not hasattr(self, "_client96"):
            self._client96 = self.dialog_layout(96)[1]
        return self._client96

    # ---- saver checks shared by several groups
    def saver_up(self, p, args):
        f = self.wait_form(lambda w: w.w >= SCREEN_W and w.h >= SCREEN_H, what="saver window for %r" % (args,))
        check((f.x, f.y, f.w, f.h) == (0, 0, SCREEN_W, SCREEN_H), "saver window not covering the screen: %r" % f)
        check(not (f.style & WS_CAPTION) and not (f.style & WS_CHILD), "saver window has a border: %r" % f)
        check(f.exstyle & WS_EX_TOPMOST, "saver window not topmost: %r" % f)

        def black_but_logo():
            # Every pixel black but those of the logo the animation draws on
            # it, which never reach beyond the turned logo's diagonal.
            fr = self.frame()
            return fr.box is None or (fr.width <= 625 and fr.height <= 625)
        check(poll(self.largest_xwin, 10, step=0.2), "no X window covers the screen")
        check(poll(black_but_logo, 10, step=0.2), "saver screen is not black around the logo")
        check(poll(lambda: not self.cursor_showing(), 10, step=0.2), "cursor not hidden in the saver")
        check(not self.app_windows_visible(), "application window visible (taskbar button)")
        check(self.alive(p), "saver ended by itself")
        return f

    def run_installed(self, wine, path):
        """Starts the installed saver as the system starts it, by the path that
        SCRNSAVE.EXE names (in System32), from a program of the system's own
        width ("wine" is the 32-bit loader, whose System32 is SysWOW64);
        returns it running."""
        loader = WINE64 if wine.env.get("WINEARCH") == "win64" else "wine"
        check(os.path.exists(loader) or loader == "wine", "no 64-bit Wine loader")
        p = subprocess.Popen([loader, path, "/s"], env=wine.env, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, start_new_session=True)
        wine.procs.append(p)
        saved, self.wine = self.wine, wine
        try:
            self.saver_up(p, ["/s"])
        finally:
            self.wine = saved
        return p

    def main(self):
        os.makedirs(self.work, exist_ok=True)
        if self.a.group in ("monitors", "foreign"):
            self.x = XServer(self.a.depth, ["%dx%d" % self.SECOND])
        self.x.start()
        self.wine = Wine(self.work, self.bits, self.x.name, self.a.renderer)
        try:
            self.wine.make_prefix()
            # The desktop process starts once, before the first timed case.
            self.wine.run(self.a.helper, "windows", timeout=120)
            getattr(self, "group_" + self.a.group)()
        finally:
            self.wine.stop_all()
            self.x.stop()
            shutil.rmtree(os.path.join(self.work, "prefix"), ignore_errors=True)
        passed = sum(1 for r in self.results if r[1])
        failed = len(self.results) - passed
        print("e2e %s %s: %d passed, %d failed" % (self.a.group, self.tag, passed, failed))
        return 0 if failed == 0 and passed > 0 else 1
