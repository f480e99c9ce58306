#!/usr/bin/env python3
"""Installs the X11 saver's component into a stage and checks it there:
   check-install.py BUILD_DIR STAGE
the program in libexec/xscreensaver, its configuration file in
share/xscreensaver/config, well formed, naming the program, its default
delay the program's, and every argument the file can give is one the
program takes."""
import os
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ET

build, stage = sys.argv[1], sys.argv[2]
shutil.rmtree(stage, ignore_errors=True)
subprocess.run(["cmake", "--install", build, "--component", "x11saver", "--prefix", stage], check=True,
               stdout=subprocess.DEVNULL)
program = os.path.join(stage, "libexec", "xscreensaver", "tessaren")
config = os.path.join(stage, "share", "xscreensaver", "config", "tessaren.xml")
assert os.access(program, os.X_OK), program + " is not installed as a program"
root = ET.parse(config).getroot()
assert root.tag == "screensaver" and root.get("name") == "tessaren", "not tessaren's configuration"
assert root.find("_description").text.strip(), "no description"

args = []
for e in root.iter():
    if e.tag == "command":
        args += e.get("arg").split()
    for key in ("arg-set", "arg-unset"):
        if e.get(key):
            args += e.get(key).split()
    if e.get("arg"):
        if e.tag != "command":
            args += e.get("arg").replace("%", e.get("default", "1")).split()
# The configuration's default delay is the program's own.
delay = [e for e in root.iter("number") if e.get("id") == "delay"]
assert len(delay) == 1, "no delay setting"
usage = subprocess.run([program, "-help"], capture_output=True, text=True).stdout
assert "(default %s)" % delay[0].get("default") in usage, \
    "the configuration's default delay %s is not the program's: %s" % (delay[0].get("default"), usage)
# -help after everything: the program parses all of it first.
env = dict(os.environ)
env.pop("XSCREENSAVER_WINDOW", None)
r = subprocess.run([program] + args + ["-help"], capture_output=True, text=True, env=env)
assert r.returncode == 0, "arguments %s refused: %s" % (args, r.stderr)
print("installed and consistent:", " ".join(args))
