# SPDX-License-Identifier: GPL-3.0-or-later
"""What the Python runs of e2e/ share: children that die with the harness and are ended by
their PID, and the checks' failure. Standard library only (run_weston.py needs no more);
screenshots are in screen.py, the program on its X display in x_session.py."""

import ctypes
import signal
import subprocess


class CheckFailed(Exception):
    pass


def check(condition, message):
    if not condition:
        raise CheckFailed(message)


def die_with_parent():
    # Nothing outlives the harness, even when ctest kills it on a timeout.
    libc = ctypes.CDLL(None, use_errno=True)
    PR_SET_PDEATHSIG = 1
    libc.prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


def end(proc):
    """Ends a child by its PID: SIGTERM, then SIGKILL after 5 s."""
    if proc is not None and proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
