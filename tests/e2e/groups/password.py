"""The end-to-end group password."""

from e2elib.common import *  # noqa: F401,F403


class PasswordGroup:
    def group_password(self):
        log = os.path.join(self.work, "provider.log")

        def with_provider():
            if os.path.exists(log):
                os.remove(log)
            self.wine.install(self.a.mpr, "mpr.dll")
            try:
                p = self.start_scr("/a", "1234", env={"WINEDLLOVERRIDES": "mscoree,mshtml=;mpr=n",
                                                      "TESSAREN_E2E_LOG": win_path(log)})
                rc = self.ended(p, 20)
                check(rc == 0, "password change did not end with 0 (%r)" % rc)
                lines = open(log).read().split("\n") if os.path.exists(log) else []
                check("change SCRSAVE 1234 0 0" in lines, "provider not called as expected: %r" % lines)
            finally:
                self.wine.uninstall("mpr.dll")
        self.case("password /a 1234 calls PwdChangePasswordA(SCRSAVE, 1234, 0, 0) and ends", with_provider)

        def without_provider():
            p = self.start_scr("/a", "1234", env={"WINEDLLOVERRIDES": "mscoree,mshtml=;mpr="})
            rc = self.ended(p, 20)
            check(rc == 0, "password change without provider did not end with 0 (%r)" % rc)
        self.case("password /a 1234 without a provider ends", without_provider)
