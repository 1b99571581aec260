# SPDX-License-Identifier: GPL-3.0-or-later
"""One program on the X display of the run (a private Xvfb of e2e_x_session), driven with
xdotool and seen through the grab tool, and the checks the trainers' scenarios share."""

import os
import re
import shutil
import subprocess
import tempfile
import time

from harness import CheckFailed, check, die_with_parent, end
from screen import DARK, Shot, changed

SCREEN_W, SCREEN_H = 1024, 768  # what CMake asks of e2e_x_session


class Session:
    """One program on the run's X display; it ends with the session."""

    def __init__(self, args, name):
        self.args = args
        self.out = args.out
        self.name = name
        self.shots = 0
        self.program = None
        self.window = None
        self.runtime = tempfile.mkdtemp(prefix="e2e-xdg-")
        os.chmod(self.runtime, 0o700)
        self.log_path = os.path.join(self.out, f"{name}.log")
        self.log = None

    def __enter__(self):
        check("DISPLAY" in os.environ, "no DISPLAY: run under e2e_x_session")
        size = self.xdotool("getdisplaygeometry").split()
        check(size == [str(SCREEN_W), str(SCREEN_H)],
              f"the X screen is {'x'.join(size)}, expected {SCREEN_W}x{SCREEN_H}")
        return self

    def __exit__(self, *exc):
        end(self.program)
        if self.log is not None:
            self.log.close()
        shutil.rmtree(self.runtime, ignore_errors=True)
        return False

    def env(self, extra=None):
        env = dict(os.environ)
        env.update({"QT_QPA_PLATFORM": "xcb", "XDG_RUNTIME_DIR": self.runtime})
        for key in ("WAYLAND_DISPLAY", "SUITE_STARTUP_PROBE"):
            env.pop(key, None)
        env.update(extra or {})
        return env

    def start(self, extra_env):
        self.log = open(self.log_path, "wb")
        self.program = subprocess.Popen([self.args.program], env=self.env(extra_env),
                                        stdout=self.log, stderr=subprocess.STDOUT,
                                        preexec_fn=die_with_parent)

    def program_output(self):
        self.log.flush()
        with open(self.log_path, "rb") as f:
            return f.read().decode(errors="replace")

    def alive(self):
        check(self.program.poll() is None,
              f"the program ended with status {self.program.returncode}:\n{self.program_output()}")

    def xdotool(self, *words, timeout=10):
        xdotool = os.environ.get("E2E_XDOTOOL", "xdotool")
        result = subprocess.run([xdotool, *map(str, words)], env=self.env(),
                                capture_output=True, text=True, timeout=timeout)
        check(result.returncode == 0,
              f"xdotool {' '.join(map(str, words))} failed: {result.stderr.strip()}")
        return result.stdout

    def find_window(self, title_pattern, timeout=30):
        """The visible top-level window whose whole title matches the pattern."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            self.alive()
            found = subprocess.run(
                [os.environ.get("E2E_XDOTOOL", "xdotool"), "search", "--onlyvisible",
                 "--name", title_pattern], env=self.env(), capture_output=True, text=True)
            ids = found.stdout.split()
            if ids:
                check(len(ids) == 1, f"several windows match {title_pattern}: {ids}")
                self.window = int(ids[0])
                return self.window
            time.sleep(0.1)
        raise CheckFailed(f"no visible window titled {title_pattern} within {timeout} s")

    def title(self):
        return self.xdotool("getwindowname", self.window).rstrip("\n")

    def geometry(self):
        out = self.xdotool("getwindowgeometry", self.window)
        pos = re.search(r"Position: (-?\d+),(-?\d+)", out)
        size = re.search(r"Geometry: (\d+)x(\d+)", out)
        check(pos and size, f"unreadable geometry: {out}")
        return int(pos[1]), int(pos[2]), int(size[1]), int(size[2])

    def move(self, x, y):
        """Pointer to a point of the window's client area."""
        self.xdotool("mousemove", "--window", self.window, x, y)

    def click(self, button=1):
        self.xdotool("click", button)

    def key(self, name):
        self.xdotool("key", name)

    def focus(self):
        self.xdotool("windowfocus", "--sync", self.window)

    def grab(self, label):
        """A screenshot of the window, kept as PNG beside the test's output."""
        self.alive()
        self.shots += 1
        path = os.path.join(self.out, f"{self.name}-{self.shots:02d}-{label}.png")
        result = subprocess.run([self.args.grab, "--window", str(self.window), path],
                                env=self.env(), capture_output=True, text=True, timeout=20)
        check(result.returncode == 0, f"grab failed: {result.stderr.strip()}")
        return Shot(path)

    def grab_until(self, label, condition, what, timeout=10):
        """Screenshots until one satisfies the condition: the program draws in its own time."""
        deadline = time.monotonic() + timeout
        while True:
            shot = self.grab(label)
            if condition(shot):
                return shot
            if time.monotonic() > deadline:
                raise CheckFailed(f"{what} (last screenshot: {shot.path})")
            time.sleep(0.1)

    def settle(self):
        """Time for events to be handled when the check is that nothing happens."""
        time.sleep(0.5)


def check_centred(session, width, height, frame=(0, 0)):
    """Client size and place. `frame` is the decoration Qt allows for when it centres a dialog:
    with no window manager to draw one, the client area sits that much up and left."""
    x, y, w, h = session.geometry()
    check((w, h) == (width, height), f"client size {w}x{h}, expected {width}x{height}")
    dx, dy = (SCREEN_W - w) // 2 - x, (SCREEN_H - h) // 2 - y
    check(-1 <= dx <= frame[0] + 1 and -1 <= dy <= frame[1] + 1,
          f"window at {x},{y} is not centred on the {SCREEN_W}x{SCREEN_H} screen")


# --- the trainers' staves ------------------------------------------------------------

STAFF_TOP_LINE_Y = 70
STAFF_W, STAFF_H = 209, 215


def head_top(y):
    """Top row of the cursor note's head for a pointer at row y of a staff picture."""
    return STAFF_TOP_LINE_Y + 7 * int((y - STAFF_TOP_LINE_Y) / 7)


def check_cursor_note(session, staff, x):
    """The pointer over an enabled staff draws a black head in its band and the name beside it."""
    left, top = staff
    rect = (left, top, left + STAFF_W, top + STAFF_H)
    # Heads whose top row is no staff line, and far enough apart never to overlap.
    y_low, y_high = 108, 80
    session.move(left + x, top + y_high)
    # Rows 78..83 hold the upper head's sides and no staff line.
    at_high = session.grab_until(
        "cursor-high",
        lambda s: s.mask((left + x, top + 78, left + x + 23, top + 84), DARK).count() >= 10,
        "no cursor note under the pointer")
    session.move(left + x, top + y_low)
    band = (left + x - 4, rect[1], left + x + 27, rect[3])

    def head_drawn(shot):
        head = changed(at_high, shot, band, DARK).bbox()
        return head is not None and head[1] - top == head_top(y_low)

    at_low = session.grab_until("cursor-low", head_drawn,
                                f"the cursor note's head does not start at row {head_top(y_low)}")
    head = changed(at_high, at_low, band, DARK).bbox()
    check(10 <= head[3] - head[1] <= 16 and 15 <= head[2] - head[0] <= 31,
          f"the cursor note's head has an odd size: {head}")
    label = changed(at_high, at_low,
                    (left + x + 28, top + head_top(y_low) - 2, rect[2], head[3] + 6), DARK)
    check(label.count() >= 8, "no note name beside the cursor note")
    return at_low
