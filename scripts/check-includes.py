#!/usr/bin/env python3
"""Checks the project's own includes (#include "...") against its layers:
a file includes only its own layer and the layers below it, and no chain of
includes comes back to where it started. Prints each fault and exits 1 when
there is one; run from anywhere, it reads the tree it lives in. The layers
are the table USES below: each uses what its row names and, through those,
everything they use.
"""

import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SOURCES = (".h", ".hpp", ".cpp", ".cc", ".rc", ".in")

# Folder (longest match wins) -> the layers it may use directly. render/ is
# pure; the platform core is portable, its Win32 and POSIX sides sit on it;
# the surfaces never see platform/win32; the display pack's faces sit on its
# core; the programs, tools, benchmarks and tests sit on top.
USES = {
    "render": [],
    "platform": [],
    "platform/posix": ["platform"],
    "platform/win32": ["platform"],
    "surfaces": ["render", "platform"],
    "display": ["surfaces", "platform", "platform/posix"],
    "display/win32": ["display", "platform/win32"],
    "display/x11": ["display"],
    "display/wayland": ["display"],
    "saverhost": ["platform", "platform/win32"],
    "app": ["saverhost", "display/win32", "display/x11", "display/wayland", "surfaces", "render"],
    "tools": ["app"],
    "bench": ["app", "tools"],
    "tests": ["app", "tools"],
}


def layer_of(path):
    best = None
    for name in USES:
        if path == name or path.startswith(name + "/"):
            if best is None or len(name) > len(best):
                best = name
    return best


def below(name, seen=None):
    """Every layer that name may include: itself and all it reaches."""
    seen = set() if seen is None else seen
    if name not in seen:
        seen.add(name)
        for used in USES[name]:
            below(used, seen)
    return seen


def sources():
    for top in USES:
        if "/" in top:
            continue
        for d, dirs, files in os.walk(os.path.join(ROOT, top)):
            dirs[:] = [x for x in dirs if x != "__pycache__"]
            for f in files:
                if f.endswith(SOURCES):
                    yield os.path.relpath(os.path.join(d, f), ROOT).replace(os.sep, "/")


INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def includes(path):
    """The project files that path names, as paths from the root (a name
    that is neither from the root nor beside the file is a generated or
    outside header and is passed over)."""
    out = []
    with open(os.path.join(ROOT, path), encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            name = m.group(1)
            beside = os.path.normpath(os.path.join(os.path.dirname(path), name)).replace(os.sep, "/")
            if os.path.isfile(os.path.join(ROOT, name)):
                out.append((number, name))
            elif os.path.isfile(os.path.join(ROOT, beside)):
                out.append((number, beside))
    return out


def main():
    faults = []
    graph = {}
    for path in sorted(sources()):
        graph[path] = [name for _, name in includes(path)]
        mine = layer_of(path)
        for number, name in includes(path):
            theirs = layer_of(name)
            if theirs is None:
                continue
            if theirs not in below(mine):
                faults.append("%s:%d: %s includes %s, from layer %s up to %s" % (path, number, path, name, mine,
                                                                                   theirs))

    # Include circles: a depth-first walk that meets a file still on its path.
    state, stack = {}, []

    def walk(node):
        state[node] = 1
        stack.append(node)
        for nxt in graph.get(node, []):
            if state.get(nxt) == 1:
                faults.append("include circle: " + " -> ".join(stack[stack.index(nxt):] + [nxt]))
            elif nxt not in state:
                walk(nxt)
        stack.pop()
        state[node] = 2

    for node in sorted(graph):
        if node not in state:
            walk(node)

    for fault in faults:
        print(fault)
    print("%d files, %d faults" % (len(graph), len(faults)))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
