"""Everything a group module uses, in one import."""

import argparse
import ctypes
import ctypes.util
import os
import re
import shutil
import signal
import subprocess
import sys
import time
import traceback

from e2elib.checks import *  # noqa: F401,F403
from e2elib.wine import *  # noqa: F401,F403
from e2elib.xserver import *  # noqa: F401,F403
