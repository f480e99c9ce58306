"""The end-to-end group instance."""

from e2elib.common import *  # noqa: F401,F403


class InstanceGroup:
    def group_instance(self):
        def second(first_args, second_args, wait_first):
            p1 = self.start_scr(*first_args)
            wait_first()
            before = len(self.forms())
            t0 = time.monotonic()
            p2 = self.start_scr(*second_args)
            rc = self.ended(p2, 15)
            check(rc == 0, "second copy did not exit with 0 (%r)" % rc)
            check(time.monotonic() - t0 < 10, "second copy took too long")
            check(len(self.forms()) == before, "second copy showed a window")
            check(self.alive(p1), "first copy ended")
            return p1

        def saver():
            second(["/s"], ["/s"], lambda: self.wait_form(lambda w: w.w >= SCREEN_W, what="saver"))
        self.case("second start while the saver runs exits with 0", saver)

        def configuration():
            second(["/c"], ["/c"], lambda: self.wait_form(lambda w: w.title == "Konfiguration"))
        self.case("second start while the configuration runs exits with 0", configuration)

        def preview():
            host = self.wine.start(self.a.helper, "host", "152", "112", "300", "200")
            h = host.stdout.readline().decode().strip()
            check(h.isdigit(), "host did not start")
            second(["/p", h], ["/p", h], lambda: poll(lambda: self.windows(children=h), 20, 0.2))
        self.case("second start while the preview runs exits with 0", preview)

        def copy():
            other = os.path.join(self.work, "copy", "TessarenBss.scr")
            os.makedirs(os.path.dirname(other), exist_ok=True)
            shutil.copyfile(self.a.scr, other)
            p1 = self.start_scr("/c")
            self.wait_form(lambda w: w.title == "Konfiguration")
            p2 = self.start_scr("/c", exe=other)
            check(poll(lambda: len([w for w in self.forms() if w.title == "Konfiguration"]) == 2, 20, 0.2),
                  "the copy at another path did not show its dialog")
            check(self.alive(p1) and self.alive(p2), "a copy ended")
        self.case("a copy at another path is not excluded", copy)
