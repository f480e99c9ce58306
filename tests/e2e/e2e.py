#!/usr/bin/env python3
"""End-to-end tests of TessarenBss.scr under Wine on a virtual X display.

Each group starts its own Xvfb on a free display number and its own Wine
prefix (a hard-linked copy of the project's prefix, so that registry values
and stand-in providers stay private to the group), drives the real program
with XTest input through xdotool, reads the screen back with XGetImage and
the windows through a small helper program under Wine, and stops everything
at the end. Every wait polls for its condition with a deadline.

The harness is in e2elib/ (checks, the X display, Wine, the run), one module
a group in groups/.
"""

import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from e2elib.run import RunBase  # noqa: E402
from groups.configuration import ConfigurationGroup  # noqa: E402
from groups.saver import SaverGroup  # noqa: E402
from groups.instance import InstanceGroup  # noqa: E402
from groups.preview import PreviewGroup  # noqa: E402
from groups.password import PasswordGroup  # noqa: E402
from groups.closing import ClosingGroup  # noqa: E402
from groups.input import InputGroup  # noqa: E402
from groups.logo import LogoGroup  # noqa: E402
from groups.monitors import MonitorsGroup  # noqa: E402
from groups.dpi import DpiGroup  # noqa: E402
from groups.installer import InstallerGroup  # noqa: E402
from groups.foreign import ForeignGroup  # noqa: E402
from groups.msi import MsiGroup  # noqa: E402


class Run(RunBase, ConfigurationGroup, SaverGroup, InstanceGroup, PreviewGroup, PasswordGroup, ClosingGroup, InputGroup, LogoGroup, MonitorsGroup, DpiGroup, InstallerGroup, ForeignGroup, MsiGroup):
    pass


def clashing_names(cls):
    """Names that two of the classes mixed into cls both define: one of them
    silently hides the other, so a group would run another group's helper."""
    seen, clashes = {}, []
    for base in cls.__mro__[1:]:
        if base is object:
            continue
        for name in vars(base):
            if name.startswith("__"):
                continue
            if name in seen:
                clashes.append("%s (%s and %s)" % (name, seen[name], base.__name__))
            else:
                seen[name] = base.__name__
    return clashes


_clashes = clashing_names(Run)
if _clashes:
    sys.exit("e2e: names defined twice among the groups: %s" % ", ".join(_clashes))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--group", required=True)
    ap.add_argument("--bits", type=int, required=True)
    ap.add_argument("--scr", required=True)
    ap.add_argument("--helper", required=True)
    ap.add_argument("--cpl", required=True)
    ap.add_argument("--mpr", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--screenshots", required=True)
    ap.add_argument("--depth", type=int, default=24, help="the X screen's depth")
    ap.add_argument("--renderer", choices=("gdi", "default"), default="gdi",
                    help="Wine's Direct3D renderer: the prefix's GDI one or Wine's default (OpenGL)")
    ap.add_argument("--logo", help="the logo bitmap (logo group)")
    ap.add_argument("--oracle", help="the fade oracle of this build (logo group)")
    ap.add_argument("--setup", help="TessarenBss-Setup.exe (installer group)")
    ap.add_argument("--scr64", help="the 64-bit TessarenBss.scr that the installer carries (installer group)")
    ap.add_argument("--msi-x86", help="Tessaren-x86.msi (msi group)")
    ap.add_argument("--msi-x64", help="Tessaren-x64.msi (msi group)")
    ap.add_argument("--msi-build", help="packaging/BuildMsi.cmake, which builds packages of other versions (msi group)")
    return Run(ap.parse_args()).main()


if __name__ == "__main__":
    sys.exit(main())
