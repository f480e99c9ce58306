#!/usr/bin/env python3
"""The Debian package made from a build tree, and the install that it must
equal:

  check-package.py build    BUILD WORK          CPack makes WORK/tessaren_*.deb
  check-package.py contents BUILD WORK VERSION  every path, mode and owner, the
                                                control fields, stripped programs
                                                with their debug files beside
  check-package.py scratch  BUILD WORK          dpkg installs it into a scratch
                                                root and removes it without a trace
  check-package.py lintian  BUILD WORK          no error or warning
  check-package.py install  BUILD WORK          the install target writes the
                                                package's files byte for byte,
                                                the uninstall script takes them
                                                all away and nothing else
  check-package.py system   BUILD WORK          (root, TESSAREN_TEST_SYSTEM_PACKAGE=1)
                                                dpkg -i and dpkg -r on this system

Exit status 77 is a skip."""
import glob
import gzip
import hashlib
import os
import re
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ET

SKIP = 77
HACK = "usr/libexec/xscreensaver/tessaren"
RECORDER = "usr/bin/tessaren-record"
WAYLAND = "usr/bin/tessaren-wayland"
LISTER = "usr/bin/tessaren-xscreensaver"
# The Wayland saver is in the package where the build has it (its libraries
# were found); the test's environment says so.
HAS_WAYLAND = os.environ.get("TESSAREN_PACKAGE_WAYLAND") == "1"
DIRS = ["usr", "usr/bin", "usr/libexec", "usr/libexec/xscreensaver", "usr/share", "usr/share/doc",
        "usr/share/doc/tessaren", "usr/share/man", "usr/share/man/man1", "usr/share/man/man6",
        "usr/share/xscreensaver", "usr/share/xscreensaver/config"]
PROGRAMS = [HACK, LISTER, RECORDER] + ([WAYLAND] if HAS_WAYLAND else [])
# Each program and the file it is stripped from in the build tree.
BUILT = {HACK: "app/tessaren", LISTER: "app/tessaren-xscreensaver", RECORDER: "tools/record/tessaren-record", WAYLAND: "app/tessaren-wayland"}
DATA = ["usr/share/xscreensaver/config/tessaren.xml", "usr/share/man/man6/tessaren.6x.gz",
        "usr/share/man/man1/tessaren-record.1.gz", "usr/share/man/man1/tessaren-xscreensaver.1.gz", "usr/share/doc/tessaren/copyright",
        "usr/share/doc/tessaren/changelog.gz"] + (["usr/share/man/man1/tessaren-wayland.1.gz"] if HAS_WAYLAND else [])
FILES = PROGRAMS + DATA
# The libraries the programs link: shlibdeps must name their packages.
LIBRARY_PACKAGES = ["libc6", "libstdc++6", "libgcc-s1", "libx11-6", "libxext6", "libpng16-16", "libgif7"] + (
    ["libwayland-client0", "libxkbcommon0"] if HAS_WAYLAND else [])

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


def run(*args, **kw):
    kw.setdefault("capture_output", True)
    kw.setdefault("text", True)
    kw.setdefault("errors", "replace")
    return subprocess.run(list(args), **kw)


def finish(what):
    for f in failures:
        print("FAIL:", f)
    if failures:
        sys.exit(1)
    print("ok:", what)
    sys.exit(0)


def the_deb(work):
    debs = glob.glob(os.path.join(work, "tessaren_*.deb"))
    if len(debs) != 1:
        print("FAIL: no single package in %s (%s); the package_build test makes it" % (work, debs))
        sys.exit(1)
    return debs[0]


def tree_files(root):
    """Paths of the files (not folders) below root, relative to it."""
    out = set()
    for d, _, names in os.walk(root):
        for n in names:
            out.add(os.path.relpath(os.path.join(d, n), root))
    return out


def sha(path):
    return hashlib.sha256(open(path, "rb").read()).hexdigest()


def sections(path):
    r = run("readelf", "-W", "-S", path)
    return set(re.findall(r"\]\s+(\.\S+)", r.stdout))


def build(build_dir, work):
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    r = run("cpack", "--config", os.path.join(build_dir, "CPackConfig.cmake"), "-B", work)
    check(r.returncode == 0, "cpack failed: " + r.stdout + r.stderr)
    shutil.rmtree(os.path.join(work, "_CPack_Packages"), ignore_errors=True)
    the_deb(work)
    finish("package made")


def contents(build_dir, work, version):
    deb = the_deb(work)
    arch = run("dpkg", "--print-architecture").stdout.strip()
    check(os.path.basename(deb) == "tessaren_%s_%s.deb" % (version, arch), "package file " + deb)

    # Control fields.
    fields = {}
    for name in ("Package", "Version", "Architecture", "Maintainer", "Section", "Priority", "Depends",
                 "Suggests", "Installed-Size", "Description"):
        fields[name] = run("dpkg-deb", "-f", deb, name).stdout.rstrip("\n")
    check(fields["Package"] == "tessaren", "Package: " + fields["Package"])
    check(fields["Version"] == version, "Version: %s, not %s" % (fields["Version"], version))
    check(fields["Architecture"] == arch, "Architecture: " + fields["Architecture"])
    check(re.fullmatch(r"[^<>]+ <[^@\s<>]+@[^@\s<>]+\.[^@\s<>]+>", fields["Maintainer"]) is not None,
          "Maintainer: " + fields["Maintainer"])
    check(fields["Section"] == "x11", "Section: " + fields["Section"])
    check(fields["Priority"] == "optional", "Priority: " + fields["Priority"])
    # What runs it, as the daemon and idle tests run it: XScreenSaver, or
    # swayidle with swaylock.
    check(fields["Suggests"] == "xscreensaver, swayidle, swaylock", "Suggests: " + fields["Suggests"])
    depends = {d.strip().split()[0] for d in fields["Depends"].split(",") if d.strip()}
    check(set(LIBRARY_PACKAGES) <= depends, "Depends lacks %s: %s" % (set(LIBRARY_PACKAGES) - depends,
                                                                       fields["Depends"]))
    check(re.search(r"libc6 \(>= [0-9.]+\)", fields["Depends"]) is not None, "no libc6 version: " + fields["Depends"])
    lines = fields["Description"].split("\n")
    synopsis = lines[0]
    check(0 < len(synopsis) <= 80 and not synopsis.lower().startswith("tessaren") and not synopsis.endswith("."),
          "synopsis: %r" % synopsis)
    check(len(lines) >= 4 and all(l.startswith(" ") for l in lines[1:]), "long description: %r" % lines[1:])

    # No maintainer scripts: the package's removal is dpkg's own, which takes
    # away only the files listed in it.
    control = os.path.join(work, "control")
    shutil.rmtree(control, ignore_errors=True)
    check(run("dpkg-deb", "-e", deb, control).returncode == 0, "control archive")
    check(sorted(os.listdir(control)) == ["control", "md5sums"], "control files: %s" % os.listdir(control))

    # Every path with its mode and owner.
    listing = run("dpkg-deb", "-c", deb).stdout.splitlines()
    seen = {}
    for line in listing:
        parts = line.split(None, 5)
        mode, owner, path = parts[0], parts[1], parts[5]
        path = path[2:].rstrip("/") if path.startswith("./") else path
        seen[path] = (mode, owner)
    expected = {d: ("drwxr-xr-x", "root/root") for d in DIRS}
    expected.update({f: ("-rwxr-xr-x", "root/root") for f in PROGRAMS})
    expected.update({f: ("-rw-r--r--", "root/root") for f in DATA})
    check(set(seen) == set(expected), "paths: extra %s, missing %s" % (sorted(set(seen) - set(expected)),
                                                                       sorted(set(expected) - set(seen))))
    for p, e in expected.items():
        if p in seen:
            check(seen[p] == e, "%s is %s, not %s" % (p, seen[p], e))

    root = os.path.join(work, "extract")
    shutil.rmtree(root, ignore_errors=True)
    check(run("dpkg-deb", "-x", deb, root).returncode == 0, "dpkg-deb -x")
    # The md5sums cover every file.
    sums = {}
    for line in open(os.path.join(control, "md5sums")):
        digest, path = line.split(None, 1)
        sums[path.strip()] = digest
    check(set(sums) == set(FILES), "md5sums lists %s" % sorted(sums))
    for p, digest in sums.items():
        full = os.path.join(root, p)
        check(os.path.isfile(full) and hashlib.md5(open(full, "rb").read()).hexdigest() == digest, "md5 of " + p)

    # Programs: stripped, with a debug link to the debug file in the build
    # tree, and they run.
    for p in PROGRAMS:
        built = BUILT[p]
        full = os.path.join(root, p)
        s = sections(full)
        check(".symtab" not in s and not any(x.startswith(".debug") for x in s) and ".comment" not in s,
              "%s is not stripped: %s" % (p, sorted(s)))
        check(".gnu_debuglink" in s, p + " has no debug link")
        link = run("readelf", "--string-dump=.gnu_debuglink", full).stdout
        debug = os.path.join(build_dir, built + ".debug")
        check(os.path.basename(debug) in link, "%s links %r, not %s" % (p, link, os.path.basename(debug)))
        check(os.path.isfile(debug) and ".debug_info" in sections(debug), "no debug information in " + debug)
        env = dict(os.environ)
        env.pop("XSCREENSAVER_WINDOW", None)
        r = run(full, "--version", env=env)
        check(r.returncode == 0 and r.stdout == "%s (Die Tessaren) %s\n" % (os.path.basename(p), version),
              "%s --version: %r" % (p, r.stdout))

    # Compressed files as Debian wants them: gzip -9 with no name and no time.
    for p in DATA:
        if not p.endswith(".gz"):
            continue
        raw = open(os.path.join(root, p), "rb").read()
        check(raw[:2] == b"\x1f\x8b" and raw[3] & 0x08 == 0 and raw[4:8] == b"\0\0\0\0" and raw[8] == 2,
              p + " is not compressed with gzip -9n")
        text = gzip.decompress(raw).decode("utf-8")
        if "/man/" in p:
            name = os.path.basename(p)[:-3]
            title, section = name.rsplit(".", 1)
            check(text.startswith(".TH %s %s " % (title, section)), "%s does not begin with .TH %s %s"
                  % (p, title, section))
            check(version in text.splitlines()[0], "%s does not name version %s" % (p, version))
            for part in ("COPYRIGHT", "AUTHOR"):
                check(re.search(r"^\.SH %s$" % part, text, re.M) is not None, "%s has no %s section" % (p, part))
        else:
            check(text.startswith("tessaren (%s) " % version), "changelog does not begin with this version")
    copyright = open(os.path.join(root, "usr/share/doc/tessaren/copyright")).read()
    check(copyright.startswith("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"),
          "copyright is not machine-readable")
    check(re.search(r"^Files: \*\nCopyright: .+\nLicense: \S+", copyright, re.M) is not None,
          "copyright has no Files: * paragraph")
    xml = ET.parse(os.path.join(root, "usr/share/xscreensaver/config/tessaren.xml")).getroot()
    check(xml.get("name") == "tessaren", "configuration name")
    finish("package contents")


def dpkg_scratch(root, *args):
    admin = os.path.join(root, "var/lib/dpkg")
    env = dict(os.environ)
    env["PATH"] = env.get("PATH", "") + ":/usr/sbin:/sbin"
    return run("dpkg", "--root=" + root, "--admindir=" + admin, "--force-not-root", "--force-depends",
               "--force-script-chrootless", "--no-triggers", *args, env=env)


def scratch(build_dir, work):
    deb = the_deb(work)
    root = os.path.join(work, "scratch-root")
    shutil.rmtree(root, ignore_errors=True)
    admin = os.path.join(root, "var/lib/dpkg")
    for d in ("updates", "info", "triggers"):
        os.makedirs(os.path.join(admin, d))
    open(os.path.join(admin, "status"), "w").close()
    # A file of the administrator's beside the package's: removal leaves it.
    os.makedirs(os.path.join(root, "usr/bin"))
    foreign = os.path.join(root, "usr/bin/not-ours")
    open(foreign, "w").write("kept\n")

    r = dpkg_scratch(root, "-i", deb)
    check(r.returncode == 0, "dpkg -i: " + r.stdout + r.stderr)
    check(tree_files(os.path.join(root, "usr")) == {os.path.relpath(f, "usr") for f in FILES} | {"bin/not-ours"},
          "installed files: %s" % sorted(tree_files(os.path.join(root, "usr"))))
    listed = set(dpkg_scratch(root, "-L", "tessaren").stdout.split())
    check({"/" + f for f in FILES} <= listed, "dpkg -L lacks %s" % ({"/" + f for f in FILES} - listed))
    status = dpkg_scratch(root, "-s", "tessaren").stdout
    check("Status: install ok installed" in status, "status after install: " + status)

    r = dpkg_scratch(root, "-r", "tessaren")
    check(r.returncode == 0, "dpkg -r: " + r.stdout + r.stderr)
    check(tree_files(os.path.join(root, "usr")) == {"bin/not-ours"},
          "left after removal: %s" % sorted(tree_files(os.path.join(root, "usr"))))
    check(open(foreign).read() == "kept\n", "the administrator's file was touched")
    r = dpkg_scratch(root, "-P", "tessaren")
    check(r.returncode == 0, "dpkg -P: " + r.stdout + r.stderr)
    finish("installed into and removed from a scratch root")


def lintian(build_dir, work):
    deb = the_deb(work)
    if not shutil.which("lintian"):
        print("lintian is not installed (scripts/setup.sh installs it)")
        sys.exit(SKIP)
    r = run("lintian", "--fail-on", "error,warning", "--display-info", "--pedantic", deb)
    print(r.stdout + r.stderr)
    tags = [l for l in r.stdout.splitlines() if re.match(r"[EWIP]: ", l)]
    check(r.returncode == 0 and not any(l.startswith(("E:", "W:")) for l in tags), "lintian: %s" % tags)
    finish("lintian finds nothing" if not tags else "lintian: only %d informational tags" % len(tags))


def install(build_dir, work):
    deb = the_deb(work)
    packaged = os.path.join(work, "install-deb")
    shutil.rmtree(packaged, ignore_errors=True)
    run("dpkg-deb", "-x", deb, packaged)
    stage = os.path.join(work, "install-stage")
    shutil.rmtree(stage, ignore_errors=True)
    os.makedirs(os.path.join(stage, "usr/bin"))
    foreign = os.path.join(stage, "usr/bin/not-ours")
    open(foreign, "w").write("kept\n")
    env = dict(os.environ, DESTDIR=stage)
    # The install target's rules (default component), to the package's prefix;
    # its manifest is install_manifest_Unspecified.txt.
    r = run("cmake", "--install", build_dir, "--component", "Unspecified", "--prefix", "/usr", env=env)
    check(r.returncode == 0, "cmake --install: " + r.stdout + r.stderr)
    installed = tree_files(stage) - {"usr/bin/not-ours"}
    check(installed == tree_files(packaged), "install %s, package %s" % (sorted(installed),
                                                                        sorted(tree_files(packaged))))
    for f in installed & tree_files(packaged):
        check(sha(os.path.join(stage, f)) == sha(os.path.join(packaged, f)), f + " differs from the package's")
        mode = os.stat(os.path.join(stage, f)).st_mode & 0o777
        check(mode == (0o755 if f in PROGRAMS else 0o644), "%s installed with mode %o" % (f, mode))

    # The manifest lists the paths below DESTDIR, as the uninstall reads them.
    manifest = os.path.join(build_dir, "install_manifest_Unspecified.txt")
    listed = [l for l in open(manifest).read().splitlines() if l]
    check(sorted(listed) == sorted("/" + f for f in FILES), "manifest: %s" % listed)
    # The uninstall target's script over that manifest with the same DESTDIR,
    # one file already gone.
    os.remove(os.path.join(stage, DATA[0]))
    source = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    r = run("cmake", "-DMANIFEST=" + manifest, "-P", os.path.join(source, "cmake/Uninstall.cmake"), env=env)
    check(r.returncode == 0, "uninstall: " + r.stdout + r.stderr)
    check("Already gone: " + os.path.join(stage, DATA[0]) in r.stdout + r.stderr, "the missing file is not reported")
    check(tree_files(stage) == {"usr/bin/not-ours"}, "left after uninstall: %s" % sorted(tree_files(stage)))
    check(os.path.isdir(os.path.join(stage, "usr/share/man/man6")), "uninstall removed a folder")
    r = run("cmake", "-DMANIFEST=" + os.path.join(work, "no-such-manifest.txt"), "-P",
            os.path.join(source, "cmake/Uninstall.cmake"))
    # CMake wraps its error text to the terminal's width: compare words.
    check(r.returncode != 0 and "nothing was installed" in " ".join((r.stdout + r.stderr).split()),
          "uninstall without a manifest")
    finish("install equals the package; uninstall takes it all away")


def system(build_dir, work):
    deb = the_deb(work)
    if os.geteuid() != 0 or os.environ.get("TESSAREN_TEST_SYSTEM_PACKAGE") != "1":
        print("skipped: needs root and TESSAREN_TEST_SYSTEM_PACKAGE=1 (it installs into this system)")
        sys.exit(SKIP)
    if run("dpkg-query", "-W", "-f=${Status}", "tessaren").stdout.startswith("install"):
        print("skipped: tessaren is installed on this system already; left alone")
        sys.exit(SKIP)
    r = run("dpkg", "-i", deb)
    try:
        check(r.returncode == 0, "dpkg -i: " + r.stdout + r.stderr)
        for f in FILES:
            check(os.path.isfile("/" + f), "/%s is not installed" % f)
        r = run("/" + HACK, "-version")
        check(r.returncode == 0 and "Die Tessaren" in r.stdout, "installed saver: %r" % r.stdout)
        if HAS_WAYLAND:
            r = run("/" + WAYLAND, "--version")
            check(r.returncode == 0 and "Die Tessaren" in r.stdout, "installed Wayland saver: %r" % r.stdout)
        if shutil.which("man"):
            check(run("man", "-w", "6x", "tessaren").returncode == 0, "man does not find tessaren(6x)")
            if HAS_WAYLAND:
                check(run("man", "-w", "1", "tessaren-wayland").returncode == 0,
                      "man does not find tessaren-wayland(1)")
    finally:
        r = run("dpkg", "-P", "tessaren")
    check(r.returncode == 0, "dpkg -P: " + r.stdout + r.stderr)
    for f in FILES:
        check(not os.path.exists("/" + f), "/%s is left after removal" % f)
    finish("installed into and removed from this system")


if __name__ == "__main__":
    command, build_dir, work = sys.argv[1:4]
    {"build": build, "scratch": scratch, "lintian": lintian, "install": install, "system": system}.get(
        command, lambda b, w: contents(b, w, sys.argv[4]))(build_dir, work)
