#!/usr/bin/env python3
"""Installs the savers' component into a stage and checks the Wayland saver
there:  check-install.py BUILD_DIR STAGE
the program in bin (an idle daemon starts it from the PATH), its manual page
in share/man/man1 with the sections of the other hacks' pages, and every
option the page names is one the program takes."""
import os
import re
import shutil
import subprocess
import sys

build, stage = sys.argv[1], sys.argv[2]
shutil.rmtree(stage, ignore_errors=True)
subprocess.run(["cmake", "--install", build, "--component", "x11saver", "--prefix", stage], check=True,
               stdout=subprocess.DEVNULL)
program = os.path.join(stage, "bin", "tessaren-wayland")
page = os.path.join(stage, "share", "man", "man1", "tessaren-wayland.1")
assert os.access(program, os.X_OK), program + " is not installed as a program"
text = open(page, encoding="utf-8").read()
sections = re.findall(r"^\.SH (.+)$", text, re.M)
for s in ("NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "ENVIRONMENT", "SEE ALSO"):
    assert s in sections, "the manual page has no " + s
options = sorted(set(re.findall(r"^\.B \\-\\-([a-z\\-]+)", text, re.M)))
usage = subprocess.run([program, "--help"], capture_output=True, text=True, check=True).stdout
for o in options:
    name = o.replace("\\-", "-")
    assert "--" + name in usage, "the page names --%s, which the program does not know" % name
version = subprocess.run([program, "--version"], capture_output=True, text=True, check=True).stdout
assert version.startswith("tessaren-wayland "), version
print("installed and consistent:", ", ".join(o.replace("\\-", "-") for o in options))
