#!/usr/bin/env python3
"""The options of a native program agree in its manual page, its --help and
(for the X11 saver) its XScreenSaver configuration file; the page has the
sections of a hack's page and renders without a warning; --version names
the program, the product and the project's version.

  check-options.py PROGRAM PAGE NAME PRODUCT VERSION [XML]

PAGE is the page as installed (uncompressed), NAME the program's name."""
import os
import re
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ET

program, page, name, product, version = sys.argv[1:6]
xml = sys.argv[6] if len(sys.argv) > 6 else None
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


env = dict(os.environ)
env.pop("XSCREENSAVER_WINDOW", None)


def run(args):
    return subprocess.run([program] + args, capture_output=True, text=True, env=env, timeout=60)


def sections(text):
    """Section name -> its lines."""
    out, current = {}, None
    for line in text.splitlines():
        m = re.match(r'\.SH\s+"?([^"]+)"?\s*$', line)
        if m:
            current = m.group(1).strip()
            out[current] = []
        elif current:
            out[current].append(line)
    return out


def options_in(text):
    # Roff writes a dash as \-; an option is a dash or two and a word.
    return set(re.findall(r"(?<![\w-])(--?[a-z][a-z0-9-]*)", text.replace("\\-", "-")))


source = open(page, encoding="utf-8").read()
parts = sections(source)
for wanted in ("NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "ENVIRONMENT", "SEE ALSO"):
    check(wanted in parts, "the page has no section " + wanted)
check(re.match(r"\.TH\s+%s\s" % re.escape(name), source) is not None, "the page's title is not " + name)
check(any(l.startswith(name + " \\- ") for l in parts.get("NAME", [])), "NAME is not '%s \\- ...'" % name)

# Options documented: the .B line after each .TP of OPTIONS.
documented = set()
lines = parts.get("OPTIONS", [])
for i, line in enumerate(lines):
    if line.startswith(".TP") and i + 1 < len(lines):
        m = re.match(r"\.B\s+(\S+)", lines[i + 1])
        if m:
            documented.add(m.group(1).replace("\\-", "-"))
synopsis = options_in("\n".join(l for l in parts.get("SYNOPSIS", []) if not l.startswith(".TH")))

r = run(["--help"])
check(r.returncode == 0, "--help ends with %d" % r.returncode)
helped = set(re.findall(r"^  (--?[a-z][a-z0-9-]*)", r.stdout, re.M))
check(helped, "--help lists no options")
check(documented == helped, "page OPTIONS %s, --help %s" % (sorted(documented), sorted(helped)))
check(synopsis == helped, "page SYNOPSIS %s, --help %s" % (sorted(synopsis), sorted(helped)))

# The page renders without a warning (as man and lintian run it).
if shutil.which("groff"):
    g = subprocess.run(["groff", "-man", "-Tutf8", "-ww", "-z", page], capture_output=True, text=True)
    check(g.returncode == 0 and g.stderr.strip() == "", "groff warns: " + g.stderr.strip())

expected = "%s (%s) %s\n" % (name, product, version)
for spelling in ("--version", "-version"):
    r = run([spelling])
    check(r.returncode == 0 and r.stdout == expected,
          "%s gives %r (status %d), not %r" % (spelling, r.stdout, r.returncode, expected))

if xml:
    root = ET.parse(xml).getroot()
    check(root.tag == "screensaver" and root.get("name") == name, "the configuration is not %s's" % name)
    check(root.get("_label") == product, "the configuration's label is %r" % root.get("_label"))
    description = (root.findtext("_description") or "").strip()
    check(re.search(r"\n\s*Written by [^\n]+; \d{4}\.$", description) is not None,
          "the description does not end in 'Written by ...; YEAR.'")
    args = []
    for e in root.iter():
        if e.tag == "command":
            args += e.get("arg", "").split()
        for key in ("arg-set", "arg-unset"):
            if e.get(key):
                args += e.get(key).split()
        if e.get("arg") and e.tag != "command":
            args += e.get("arg").replace("%", e.get("default", "1")).split()
    given = {a for a in args if a.startswith("-")}
    check(given <= helped, "the configuration gives options that --help does not know: %s" % sorted(given - helped))
    # The configuration's default delay is the program's own.
    delay = [e for e in root.iter("number") if e.get("id") == "delay"]
    usage = run(["-help"]).stdout
    check(len(delay) == 1 and "(default %s)" % delay[0].get("default") in usage,
          "the configuration's default delay is not the program's")
    # Everything the settings tool can give is parsed (-help after it all).
    r = run(args + ["-help"])
    check(r.returncode == 0, "the configuration's arguments %s are refused: %s" % (args, r.stderr))

for f in failures:
    print("FAIL:", f)
if failures:
    sys.exit(1)
print("%s: %d options agree in page and --help%s" % (name, len(helped), " and the configuration" if xml else ""))
