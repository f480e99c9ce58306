"""What every end-to-end module shares: the project's root, the screen's
size, the program's names, and the checks that poll with a deadline."""

import argparse
import ctypes
import ctypes.util
import os
import shutil
import signal
import subprocess
import sys
import time
import traceback

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
SCREEN_W, SCREEN_H = 1024, 768
APP_TITLE = "Die Tessaren - Bildschirmschoner"
FORM_CLASS = "TessarenForm"
ROOT_RGB = 0x336699


class Failure(Exception):
    pass


class Skipped(Exception):
    """A case that cannot run here; reported, counted neither way."""


def check(cond, msg):
    if not cond:
        raise Failure(msg)


def poll(fn, timeout, step=0.05):
    """Calls fn until it returns a true value or the deadline passes."""
    end = time.monotonic() + timeout
    while True:
        v = fn()
        if v:
            return v
        if time.monotonic() >= end:
            return v
        time.sleep(step)


def stays(fn, duration, step=0.05):
    """True when fn stays true for the whole duration (for negative checks)."""
    end = time.monotonic() + duration
    while time.monotonic() < end:
        if not fn():
            return False
        time.sleep(step)
    return fn()
