"""The end-to-end group logo."""

from e2elib.common import *  # noqa: F401,F403


class LogoGroup:
    # ---- the logo animation on the saver face ------------------------------------
    def frame(self):
        t0 = time.monotonic()
        raw, bpp = self.x.raw(0, 0, SCREEN_W, SCREEN_H)
        return Frame(t0, time.monotonic(), raw, bpp)

    def x11_white(self):
        self.x.x11.XWhitePixel.restype = ctypes.c_ulong
        self.x.x11.XWhitePixel.argtypes = [ctypes.c_void_p, ctypes.c_int]
        return self.x.x11.XWhitePixel(ctypes.c_void_p(self.x.dpy), 0)

    def logo_shot(self, fr, name):
        fr.save_png(os.path.join(self.a.screenshots, "%s-logo%d-%s.png" % (self.tag, self.a.depth, name)))

    def saver_window(self, p):
        f = self.wait_form(lambda w: (w.x, w.y, w.w, w.h) == (0, 0, SCREEN_W, SCREEN_H), what="saver window")
        check(self.alive(p), "saver ended by itself")
        return f

    def preview_xwin(self):
        p = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", "tessarenbss"], env=self.wine.env,
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        return [int(x) for x in p.stdout.split()]

    def oracle_says(self, fr):
        """(alpha, x, y) when the frame is the library's fade draw, else the oracle's report.

        The oracle is this build's own program, run under Wine with every
        routine through the evaluator, so the screen is held against the
        portable reference and not against the code that drew it."""
        path = os.path.join(self.work, "frame.raw")
        open(path, "wb").write(fr.raw)
        fmt = "x8r8g8b8" if fr.bpp == 4 else "r5g6b5"
        tool = self.a.oracle
        env = dict(self.wine.env, TESSAREN_RENDER_EVALUATOR="1", DISPLAY="")
        try:
            r = subprocess.run([self.wine.loader(tool), tool, win_path(self.a.logo), fmt, win_path(path),
                                str(SCREEN_W), str(SCREEN_H)], env=env, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, timeout=120)
        except subprocess.TimeoutExpired:
            raise Failure("the fade oracle did not finish within 120 s on %s" % path)
        out = r.stdout.decode("utf-8", "replace")
        check(r.returncode in (0, 1), "the fade oracle failed (%d): %s" % (r.returncode, out))
        for l in out.splitlines():
            if l.startswith("match "):
                return tuple(int(v) for v in l.split()[1:])
        return out.strip()

    def group_logo(self):
        depth = self.a.depth
        (bl, bt, br, bb), (lw, lh) = bitmap_box(self.a.logo)
        check((lw, lh) == (600, 173), "logo bitmap is %dx%d" % (lw, lh))
        # The turned logo never reaches beyond its diagonal.
        diagonal = int((lw * lw + lh * lh) ** 0.5) + 2

        def on_black(fr):
            check(fr.width <= diagonal and fr.height <= diagonal,
                  "non-black pixels beyond the logo: box %r (the screen is not black around it)" % (fr.box,))

        def flat(fr):
            return fr.box is not None and fr.width <= lw and fr.height <= lh

        def far(a, b, d=12):
            return max(abs(a[0] - b[0]), abs(a[1] - b[1])) > d

        logo_lit = bitmap_lit(self.a.logo)

        def only_logo(fr, centre=None):
            """The logo and nothing else: a fade frame's pixels lie in one logo box; a turned
            logo's in the disc it sweeps about its centre. Black everywhere else."""
            if fr.box is None or flat(fr):
                return True
            if centre is None:
                return False
            cx, cy = centre
            # The place is seen through a dim frame, whose box may be a little small.
            r2 = (diagonal / 2 + 16) ** 2
            line = SCREEN_W * fr.bpp
            for y in range(fr.box[1], fr.box[3]):
                row = fr.raw[y * line:(y + 1) * line]
                rest = row.lstrip(b"\0")
                if not rest:
                    continue
                left = (line - len(rest)) // fr.bpp
                right = (len(row.rstrip(b"\0")) + fr.bpp - 1) // fr.bpp - 1
                # The row's outermost pixels inside the disc: all between are too.
                for x in (left, right):
                    if (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 > r2:
                        return False
            # Turning keeps the logo's area: more lit pixels than it has are
            # earlier frames left standing.
            lit = SCREEN_W * SCREEN_H - memoryview(fr.raw).cast("I" if fr.bpp == 4 else "H").tolist().count(0)
            return lit <= logo_lit * 115 // 100

        def animation():
            p = self.start_scr("/s")
            self.saver_window(p)
            seen = {"first": None, "peaks": [], "fell": None, "moved": None, "spun": None, "tall": None, "turned": 0}

            def look():
                fr = self.frame()
                if fr.box is None:
                    return False
                on_black(fr)
                moved = seen["moved"]
                check(only_logo(fr, moved and moved.centre),
                      "pixels outside the logo's box: box %r (fade box %r)" % (fr.box, moved and moved.box))
                if seen["first"] is None:
                    check(flat(fr), "first logo frame is not a flat logo: box %r" % (fr.box,))
                    check(fr.width >= (br - bl) * 9 // 10 and fr.height >= (bb - bt) * 9 // 10,
                          "first logo frame box %r is far smaller than the logo's %r" % (fr.box, (bl, bt, br, bb)))
                    seen["first"] = fr
                first = seen["first"]
                if seen["moved"] is None and flat(fr) and not far(fr.centre, first.centre):
                    pk = fr.peak()
                    if not seen["peaks"] or pk != seen["peaks"][-1]:
                        seen["peaks"].append(pk)
                    if len(seen["peaks"]) >= 3 and seen["fell"] is None:
                        pks = seen["peaks"]
                        check(all(a > b for a, b in zip(pks, pks[1:])),
                              "opacity at the first place did not fall steadily: peaks %r" % pks)
                        seen["fell"] = fr
                elif seen["moved"] is None and flat(fr):
                    check(seen["fell"] is not None,
                          "the logo moved before its fade-out was seen: peaks %r, box %r -> %r"
                          % (seen["peaks"], first.box, fr.box))
                    seen["moved"] = fr
                elif fr.height > lh and seen["spun"] is None:
                    check(seen["moved"] is not None, "the logo turned before it moved: box %r" % (fr.box,))
                    seen["spun"] = fr
                elif not flat(fr) and seen["spun"] is not None:
                    # Turned frames well into the spin (it lasts 255 ticks):
                    # earlier ones must not stand beside them.
                    seen["turned"] += 1
                    if seen["turned"] >= 15:
                        seen["tall"] = fr
                return seen["tall"] is not None
            done = poll(look, 40, step=0.02)
            check(done, "not all seen within 40 s: first %r, peaks %r, moved %r, spun %r" % (
                seen["first"] and seen["first"].box, seen["peaks"], seen["moved"] and seen["moved"].box,
                seen["spun"] and seen["spun"].box))
            check(self.alive(p), "the saver ended")
            t0 = seen["first"].t0
            print("  first box %r; fade peaks %r; moved to %r after %.1f s; turned (box %r) after %.1f s" % (
                seen["first"].box, seen["peaks"], seen["moved"].box, seen["moved"].t1 - t0, seen["spun"].box,
                seen["spun"].t1 - t0))
            self.focus_saver()
            self.xdo("key", "x")
            check(self.ended(p, 10) == 0, "a key did not end the saver with 0")
            self.logo_shot(seen["first"], "first")
            self.logo_shot(seen["moved"], "moved")
            self.logo_shot(seen["spun"], "spin")
            self.logo_shot(seen["tall"], "spin-later")
        if depth != 8:
            self.case("logo %d-bit: the saver shows the logo on black and nothing else, it fades out, reappears"
                      " elsewhere, turns" % depth, animation)

        def uncovered():
            p = self.start_scr("/s")
            self.saver_window(p)
            check(poll(lambda: self.frame().box is not None, 10, step=0.05), "no logo shown")
            white = self.x11_white()
            win = self.x.cover(0, 0, SCREEN_W, SCREEN_H, white)
            try:
                # The cover is on top: most of the screen is its colour now.
                check(poll(lambda: (lambda fr: fr.box == (0, 0, SCREEN_W, SCREEN_H))(self.frame()), 5, step=0.05),
                      "the covering window does not show")
                time.sleep(0.3)
            finally:
                self.x.uncover(win)
            # Uncovered, the saver's window is repainted whole: nothing of the
            # cover stays, only the logo on black.
            fr = poll(lambda: (lambda f: f if f.box is not None and f.width <= diagonal and f.height <= diagonal
                               else None)(self.frame()), 5, step=0.05)
            check(fr, "the uncovered saver window was not repainted whole: box %r" % (self.frame().box,))
            self.logo_shot(fr, "uncovered")
            check(self.alive(p), "the saver ended")
        if depth != 8:
            self.case("logo %d-bit: a window shown over the saver and closed again leaves the saver repainted whole"
                      % depth, uncovered)

        def oracle():
            p = self.start_scr("/s")
            self.saver_window(p)
            # Frames of the first fade-out: the spin is at least 170 ticks away.
            tries = []

            first = None
            while not first and len(tries) < 3:
                fr = poll(lambda: (lambda f: f if flat(f) else None)(self.frame()), 10, step=0.02)
                check(fr, "no logo frame within 10 s")
                got = self.oracle_says(fr)
                tries.append((fr, got))
                first = (fr, got) if isinstance(got, tuple) else None
            if not first:
                self.logo_shot(tries[-1][0], "oracle-differs")
                raise Failure("no frame is the library's fade draw: %s" % "; ".join(t[1] for t in tries[-3:]))
            fa, (a1, x1, y1) = first
            self.logo_shot(fa, "oracle")
            check(a1 % 3 == 0, "opacity %d of a fade frame is no multiple of 3" % a1)
            check(0 <= x1 < 1024 - 600 and 0 <= y1 < 768 - 173,
                  "logo at %d, %d: outside 0 .. 423, 0 .. 594" % (x1, y1))
            # A second frame 1.5 s later: the ticks between the two came at
            # least 30 ms apart.
            poll(lambda: time.monotonic() > fa.t1 + 1.5, 3)
            second = None
            for _ in range(3):
                fr = poll(lambda: (lambda f: f if flat(f) else None)(self.frame()), 10, step=0.02)
                check(fr, "no logo frame within 10 s")
                got = self.oracle_says(fr)
                if isinstance(got, tuple):
                    second = (fr, got)
                    break
            check(second, "the second frame is not the library's fade draw: %s" % (got,))
            fb, (a2, x2, y2) = second
            check(a2 % 3 == 0, "opacity %d of a fade frame is no multiple of 3" % a2)
            if (x2, y2) == (x1, y1):
                check(a2 < a1, "at the first place the opacity went from %d to %d" % (a1, a2))
                ticks = (a1 - a2) // 3
            else:
                ticks = a1 // 3 + a2 // 3  # down to 0, then up at the new place
            took = fb.t1 - fa.t0
            print("  fade frames: opacity %d at %d, %d, then %d at %d, %d, %d ticks within %.2f s" % (
                a1, x1, y1, a2, x2, y2, ticks, took))
            check(took >= 0.030 * (ticks - 2),
                  "%d ticks within %.2f s: less than 30 ms from one tick to the next" % (ticks, took))
            check(self.alive(p), "the saver ended")
        if depth != 8:
            self.case("logo %d-bit: a fade frame on screen is exactly the library's draw; ticks 30 ms apart"
                      % depth, oracle)

        def still(area, duration):
            """The area's pixels stay as they are for the duration; outside it the root shows."""
            x0, y0, x1, y1 = area
            root = self.x.root_pixel().to_bytes(4, "little")
            first = self.frame()
            rp = root[:first.bpp]
            line = SCREEN_W * first.bpp

            def outside_root(fr):
                for y in range(SCREEN_H):
                    row = fr.raw[y * line:(y + 1) * line]
                    if y0 <= y < y1:
                        if row[:x0 * fr.bpp] != rp * x0 or row[x1 * fr.bpp:] != rp * (SCREEN_W - x1):
                            return False
                    elif row != rp * SCREEN_W:
                        return False
                return True

            def inside(fr):
                return [fr.raw[y * line + x0 * fr.bpp:y * line + x1 * fr.bpp] for y in range(y0, y1)]
            check(outside_root(first), "pixels drawn outside the window %r" % (area,))
            ref = inside(first)
            ok = stays(lambda: (lambda fr: outside_root(fr) and inside(fr) == ref)(self.frame()), duration, step=0.1)
            check(ok, "the screen changed within %.0f s" % duration)
            return first

        def configuration():
            client = self.dialog_client96()
            p = self.start_scr()
            f = self.wait_form(lambda w: w.title == "Konfiguration" and (w.cw, w.ch) == client, what="configuration dialog")

            def painted():
                px = self.x.pixels(f.cx, f.cy, 305, 121)
                return px[115][5][0] > 150 and sum(1 for row in px[8:21] for c in row[8:297] if max(c) < 80) > 40
            check(poll(painted, 10, step=0.2), "dialog not painted")
            # Active, so that the frame timer ticks behind the dialog.
            xids = self.xid_for(title="Konfiguration")
            check(xids, "no X window titled Konfiguration")
            self.xdo("windowfocus", "--sync", xids[0])
            fr = still((f.x, f.y, f.x + f.w, f.y + f.h), 3.0)
            colours = {fr.raw[(y * SCREEN_W + x) * 4:(y * SCREEN_W + x) * 4 + 3]
                       for y in range(f.cy, f.cy + 121) for x in range(f.cx, f.cx + 305)}
            # Grey face, text, the 16-colour icon: nothing like the logo's hues.
            check(len(colours) <= 24, "%d colours in the dialog" % len(colours))
            check(self.alive(p), "the dialog ended")
        if depth == 24:
            self.case("logo: the configuration face shows its dialog only, unchanged over 3 s", configuration)

        def preview():
            # A preview hosted by the desktop would cover the screen: it ends
            # at once, and nothing of it reaches the screen.
            rc, out = self.wine.run(self.a.helper, "desktop", timeout=30)
            check(rc == 0 and out.strip().isdigit(), "no desktop handle (%r)" % out)
            p = self.start_scr("/p", out.strip())
            check(self.ended(p, 15) == 0, "the preview in the desktop did not end at once with 0")
            check(not self.forms(visible_only=False), "the preview left a window: %r" % self.forms(False))
        if depth == 24:
            self.case("logo: a preview hosted by the desktop ends at once without a face on the screen", preview)

        def refused():
            log = os.path.join(self.work, "provider.log")
            answer = os.path.join(self.work, "answer")
            for fpath in (log,):
                if os.path.exists(fpath):
                    os.remove(fpath)
            open(answer, "w").write("0")
            key = r"HKCU\Control Panel\Desktop"
            check(self.wine.reg("add", key, "/v", "ScreenSaveUsePassword", "/t", "REG_DWORD", "/d", "1", "/f") == 0,
                  "reg add failed")
            self.wine.install(self.a.cpl, "password.cpl")
            try:
                p = self.start_scr("/s", env={"TESSAREN_E2E_LOG": win_path(log),
                                              "TESSAREN_E2E_ANSWER": win_path(answer)})
                form = self.saver_window(p)
                self.focus_saver()
                # A bright frame, some ticks away from the one blank frame of a cycle.
                check(poll(lambda: self.frame().peak() >= 60, 15, step=0.05), "no logo shown")
                self.xdo("key", "a")
                check(poll(lambda: os.path.exists(log) and "verify-end 0" in open(log).read(), 10),
                      "no refused password check")
                check(self.alive(p), "a refused password closed the saver")
                # The close query stopped the frame timer; the frame shown now stays.
                a = self.frame()
                check(stays(lambda: self.alive(p) and self.frame().raw == a.raw, 3.0, step=0.2),
                      "the frame changed after the refused password")
                print("  frame after the refusal: box %r" % (a.box,))
                check(a.box is not None, "the screen went black after the refused password")
                self.logo_shot(a, "refused")
                # Printed (PrintWindow), the saver window is the frame on the
                # screen: the display control prints its last frame.
                out = os.path.join(self.work, "refused-print.bmp")
                rc, said = self.wine.run(self.a.helper, "print", str(form.hwnd), win_path(out), timeout=60)
                check(rc == 0 and said.strip() == "picture %d %d" % (SCREEN_W, SCREEN_H),
                      "the saver window did not print (%r, %r)" % (rc, said))
                _, _, px = bitmap_pixels(out)
                rgb = a.rgb()
                wrong = [i for i in range(SCREEN_W * SCREEN_H) if px[i] != tuple(rgb[3 * i:3 * i + 3])]
                check(not wrong, "%d printed pixels differ from the screen; the first at %r: %r, screen %r" % (
                    len(wrong), (wrong[0] % SCREEN_W, wrong[0] // SCREEN_W), px[wrong[0]],
                    tuple(rgb[3 * wrong[0]:3 * wrong[0] + 3])) if wrong else "")
                open(answer, "w").write("1")
                self.focus_saver()
                self.xdo("key", "b")
                check(self.ended(p, 10) == 0, "an accepted password did not close the saver with 0")
            finally:
                self.wine.reg("delete", key, "/v", "ScreenSaveUsePassword", "/f")
                self.wine.uninstall("password.cpl")
        if depth == 24:
            self.case("logo: after a refused password the last frame stays unchanged for 3 s, and the saver window "
                      "prints as that frame", refused)

        # Preview hosts narrower than 2 pixels or lower than the logo: the
        # animation's start runs on the hidden display control of that size.
        for w, h in [(1, 1), (1, 200), (600, 20), (599, 85)]:
            def small_host(w=w, h=h):
                hp, hwnd = self.host(w, h)
                p = self.start_scr("/p", str(hwnd))
                check(poll(lambda: [k for k in self.windows(children=hwnd) if k.cls == FORM_CLASS], 20, 0.2),
                      "no preview child in the host")
                check(stays(lambda: self.alive(p), 2.0, step=0.2), "the preview ended by itself")
                open(self.host_end, "w").write("x")
                check(self.ended(hp, 10) is not None, "host did not end")
                rc = self.ended(p, 15)
                check(rc == 0, "the preview did not end with 0 after its host (%r)" % rc)
            if depth == 24:
                self.case("logo: preview in a %d x %d host runs and ends with its host" % (w, h), small_host)

        def answers():
            rc, out = self.wine.run(self.a.helper, "depth", timeout=30)
            want = {8: 8, 16: 16, 24: 32}[depth]
            check(rc == 0 and out.split() == ["bits", str(want)],
                  "the %d-bit screen is not a %d-bit display to programs: %r" % (depth, want, out))
            p = self.start_scr("/s")
            self.saver_window(p)
            # Whatever the display's colours, the frames keep changing.
            a = self.frame()
            check(poll(lambda: self.frame().raw != a.raw, 10, step=0.1), "the screen did not change within 10 s")
            check(stays(lambda: self.alive(p), 4.0, step=0.2), "the saver ended by itself")
            self.shot("logo%d-running" % depth)
            self.focus_saver()
            self.xdo("key", "x")
            check(self.ended(p, 10) == 0, "a key did not end the saver with 0")
        self.case("logo %d-bit screen, %d bits per pixel to programs: the saver animates, runs 4 s more and still closes"
                  " on a key with 0" % (depth, {8: 8, 16: 16, 24: 32}[depth]), answers)

    COVER_CLASS = "TessarenCover"
    SECOND = (800, 600)
