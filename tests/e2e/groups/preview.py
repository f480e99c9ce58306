"""The end-to-end group preview."""

from e2elib.common import *  # noqa: F401,F403


class PreviewGroup:
    def saver_starts_and_ends(self):
        """A saver run comes up (the instance lock is free) and a key ends it."""
        p = self.start_scr("/s")
        self.saver_up(p, ["/s"])
        self.focus_saver()
        self.xdo("key", "x")
        check(self.ended(p, 10) == 0, "the saver run afterwards did not end with 0")

    def host(self, w, h, x=300, y=200):
        self.host_end = os.path.join(self.work, "host.end")
        if os.path.exists(self.host_end):
            os.remove(self.host_end)
        p = self.wine.start(self.a.helper, "host", str(w), str(h), str(x), str(y),
                            env={"TESSAREN_E2E_HOST_END": win_path(self.host_end)})
        line = p.stdout.readline().decode().strip()
        check(line.isdigit(), "preview host did not start")
        return p, int(line)

    def preview_picture(self, w, h):
        """The helper's preview picture of a w x h host (the path run.sh
        takes): its exit code, its answer and the bitmap file."""
        out = os.path.join(self.work, "preview-%dx%d.bmp" % (w, h))
        if os.path.exists(out):
            os.remove(out)
        rc, answer = self.wine.run(self.a.helper, "preview", win_path(self.a.scr), win_path(out), str(w), str(h),
                                   timeout=120)
        return rc, answer.strip(), out

    def group_preview(self):
        icon = icon_on_black(os.path.join(ROOT, "app", "resources", "TessarenBss.ico"))
        # The icon's top left corner: half the free room, truncated; a host
        # smaller than the icon cuts it off on every side.
        for w, h, il, it in ((152, 112, 60, 40), (153, 112, 60, 40), (20, 24, -6, -4)):
            def picture(w=w, h=h, il=il, it=it):
                rc, answer, out = self.preview_picture(w, h)
                check(rc == 0 and answer == "picture %d %d" % (w, h), "no preview picture (%r, %r)" % (rc, answer))
                subprocess.run(["convert", out, os.path.join(self.a.screenshots, "%s-preview-%dx%d.png" % (self.tag, w, h))],
                               check=False)
                pw, ph, px = bitmap_pixels(out)
                check((pw, ph) == (w, h), "the picture is %d x %d" % (pw, ph))
                want = [icon[(y - it) * 32 + x - il] if 0 <= x - il < 32 and 0 <= y - it < 32 else (0, 0, 0)
                        for y in range(h) for x in range(w)]
                wrong = [(i % w, i // w, px[i], want[i]) for i in range(w * h) if px[i] != want[i]]
                check(not wrong, "%d pixels differ from the icon on black; the first (x, y, got, wanted): %r"
                      % (len(wrong), wrong[:4]))
            self.case("preview picture of a %d x %d host: black with the icon at %d, %d, nothing else" % (w, h, il, it),
                      picture)

        def not_a_preview():
            # The helper itself is no screensaver: it ends at once, and the
            # picture is reported missing, not made.
            out = os.path.join(self.work, "no-preview.bmp")
            if os.path.exists(out):
                os.remove(out)
            rc, answer = self.wine.run(self.a.helper, "preview", win_path(self.a.helper), win_path(out), timeout=120)
            check(rc >= 20, "a program without a preview window gave exit code %r (%r)" % (rc, answer))
            check(not os.path.exists(out), "a picture was written without a preview window")
        self.case("preview picture of a program that shows no preview: fails, writes nothing", not_a_preview)

        for w in (152, 153):
            def one(w=w):
                hp, h = self.host(w, 112)
                p = self.start_scr("/p", str(h))
                kids = poll(lambda: [k for k in self.windows(children=h) if k.cls == FORM_CLASS and k.visible], 20, 0.2)
                check(kids, "no preview child in the host")
                k = kids[0]
                check((k.x, k.y, k.w, k.h) == (300, 200, w, 112), "preview child at %r" % k)
                check(k.style & WS_CHILD and not (k.style & WS_CAPTION), "preview not a borderless child: %r" % k)
                # Wine draws no child window of another process on the X
                # screen, so the face itself is read from the preview's own
                # print (the preview pictures above); here the window's place,
                # kind and life are checked.
                if w == 152:
                    self.shot("preview-host-%d" % w)
                check(not self.app_windows_visible(), "application window visible (taskbar button)")
                check(self.alive(p), "preview ended by itself")
                # The preview goes when its host window goes.
                open(self.host_end, "w").write("x")
                check(self.ended(hp, 10) is not None, "host did not end")
                rc = self.ended(p, 15)
                check(rc is not None, "the preview outlived its host")
            self.case("preview /p H in a %d x 112 host: a borderless child filling the host, gone with the host" % w, one)

        def killed_host():
            hp, h = self.host(152, 112)
            p = self.start_scr("/p", str(h))
            check(poll(lambda: [k for k in self.windows(children=h) if k.cls == FORM_CLASS and k.visible], 20, 0.2),
                  "no preview child in the host")
            # A host process that is killed takes its windows without a word
            # to the preview's form: the preview must see it by itself.
            self.kill(hp)
            rc = self.ended(p, 15)
            check(rc == 0, "the preview outlived its killed host (%r)" % rc)
            self.saver_starts_and_ends()
        self.case("preview: a killed host ends the preview, and a saver run starts afterwards", killed_host)

        def no_host():
            hp, gone = self.host(152, 112)
            open(self.host_end, "w").write("x")
            check(self.ended(hp, 10) is not None, "host did not end")
            for h in ["abc", "0", "-1", "99999999999999999999", "7", str(gone)]:
                t0 = time.monotonic()
                p = self.start_scr("/p", h)
                rc = self.ended(p, 15)
                check(rc == 0, "/p %s did not end with 0 (%r)" % (h, rc))
                check(time.monotonic() - t0 < 10, "/p %s took too long to end" % h)
                check(not self.forms(), "/p %s left a window: %r" % (h, self.forms()))
            self.saver_starts_and_ends()
        self.case("preview /p without a host window (abc, 0, -1, out of range, no window, a window gone) ends at once "
                  "with 0, and a saver run starts afterwards", no_host)

        def desktop_host():
            # The system never hosts a preview in the desktop: one there would
            # cover the screen with nothing to end it and hold the lock.
            rc, out = self.wine.run(self.a.helper, "desktop", timeout=30)
            desk = out.strip()
            check(rc == 0 and desk.isdigit(), "no desktop handle (%r)" % out)
            t0 = time.monotonic()
            p = self.start_scr("/p", desk)
            rc = self.ended(p, 15)
            check(rc == 0, "/p <desktop> did not end with 0 (%r)" % rc)
            check(time.monotonic() - t0 < 10, "/p <desktop> took too long to end")
            check(not self.forms(visible_only=False), "/p <desktop> left a window: %r" % self.forms(False))
            self.saver_starts_and_ends()
        self.case("preview /p <desktop> ends at once with 0 like no host, and a saver run starts afterwards", desktop_host)

        def rss_kb(p):
            """The largest resident size of the program's processes (those of
            the session its start opened), in kB."""
            best = None
            for d in os.listdir("/proc"):
                if not d.isdigit():
                    continue
                try:
                    if os.getsid(int(d)) != p.pid or b"TessarenBss" not in open("/proc/%s/cmdline" % d, "rb").read():
                        continue
                    for l in open("/proc/%s/status" % d):
                        if l.startswith("VmRSS:"):
                            best = max(best or 0, int(l.split()[1]))
                except OSError:
                    continue
            return best

        for w, h in ((32767, 32767), (20000, 20000)):
            def huge(w=w, h=h):
                hp, hw = self.host(w, h, 0, 0)
                p = self.start_scr("/p", str(hw))
                kids = poll(lambda: [k for k in self.windows(children=hw) if k.cls == FORM_CLASS and k.visible], 20, 0.2)
                check(kids, "no preview child in the host")
                check(stays(lambda: self.alive(p), 2.0), "the preview in a %d x %d host ended (%r)" % (w, h, p.poll()))
                rss = rss_kb(p)
                if rss is not None:
                    print("  preview in a %d x %d host (child %d x %d): resident %d MB" % (w, h, kids[0].w, kids[0].h,
                                                                                      rss // 1024))
                    check(rss < 400 * 1024, "the preview holds %d MB" % (rss // 1024))
                open(self.host_end, "w").write("x")
                check(self.ended(hp, 10) is not None, "host did not end")
                check(self.ended(p, 15) == 0, "the preview did not end with its host")
                self.saver_starts_and_ends()
            self.case("preview /p in a %d x %d host: a bounded back surface, the preview runs and ends with its host"
                      % (w, h), huge)
