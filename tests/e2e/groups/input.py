"""The end-to-end group input."""

from e2elib.common import *  # noqa: F401,F403


class InputGroup:
    def group_input(self):
        """Bad command lines reach one of the modes and never crash."""
        def saver(*args):
            def one():
                p = self.start_scr(*args)
                self.saver_up(p, list(args))
                self.focus_saver()
                self.xdo("key", "q")
                check(self.ended(p, 10) == 0, "the saver did not end with 0")
            return one

        def preview_ends(*args):
            def one():
                p = self.start_scr(*args)
                check(self.ended(p, 15) == 0, "the preview without a host did not end with 0")
                check(not self.forms(), "the preview without a host left a window")
            return one

        def config(*args):
            def one():
                client = self.dialog_client96()
                p = self.start_scr(*args)
                self.wait_form(lambda w: w.title == "Konfiguration" and (w.cw, w.ch) == client, what="dialog")
                check(stays(lambda: self.alive(p), 0.5), "the dialog ended")
            return one
        self.case("input: a 20000-character argument gives the saver", saver("x" * 20000))
        self.case("input: non-ASCII switch /ä gives the saver", saver("/\u00e4", "\u00fc\u00df"))
        self.case("input: quotes \"/s\" give the saver", saver('"/s"'))
        self.case("input: /p with an out-of-range number ends at once", preview_ends("/p", "99999999999999999999"))
        self.case("input: /p with a number that is no window ends at once", preview_ends("/p", "7"))
        self.case("input: /c with trailing garbage gives the configuration", config("/c\u00e4\"", "-1", "$$$"))
