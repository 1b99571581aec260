#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""End-to-end test of one built program in a real X server.

    run_e2e.py SCENARIO --program PATH --grab PATH --out DIR

Starts its own Xvfb, starts the program on it, drives it with xdotool and checks what
the window shows through screenshots taken by the grab tool. Exits 0 when every check
holds; otherwise prints what failed and leaves the screenshots and the program's output
in DIR. Standard library only.
"""

import argparse
import ctypes
import os
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

SCREEN_W, SCREEN_H = 1024, 768


class CheckFailed(Exception):
    pass


def check(condition, message):
    if not condition:
        raise CheckFailed(message)


def _die_with_parent():
    # Nothing outlives the harness, even when ctest kills it on a timeout.
    libc = ctypes.CDLL(None, use_errno=True)
    PR_SET_PDEATHSIG = 1
    libc.prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


# --- screenshots ---------------------------------------------------------------------

def start_xvfb(xvfb, width, height):
    """A private Xvfb on a display of its own choosing: (process, ":N")."""
    read_end, write_end = os.pipe()
    proc = subprocess.Popen([xvfb, "-displayfd", str(write_end), "-screen", "0",
                             f"{width}x{height}x24", "-nolisten", "tcp", "-noreset"],
                            pass_fds=(write_end,), stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, preexec_fn=_die_with_parent)
    os.close(write_end)
    number = b""
    deadline = time.monotonic() + 15
    while not number.endswith(b"\n"):
        ready, _, _ = select.select([read_end], [], [], max(0.0, deadline - time.monotonic()))
        chunk = os.read(read_end, 16) if ready else b""
        if not chunk:
            os.close(read_end)
            proc.kill()
            proc.wait()
            raise RuntimeError("Xvfb did not start")
        number += chunk
    os.close(read_end)
    return proc, ":" + number.decode().strip()


class Shot:
    """An RGB screenshot read from a binary PPM."""

    def __init__(self, path):
        data = open(path, "rb").read()
        fields, i = [], 0
        while len(fields) < 4:
            while data[i:i + 1].isspace():
                i += 1
            if data[i:i + 1] == b"#":
                i = data.index(b"\n", i)
                continue
            j = i
            while not data[j:j + 1].isspace():
                j += 1
            fields.append(data[i:j])
            i = j
        if fields[0] != b"P6" or fields[3] != b"255":
            raise CheckFailed(f"{path}: not an 8-bit binary PPM")
        self.path = path
        self.w, self.h = int(fields[1]), int(fields[2])
        self.px = data[i + 1:i + 1 + self.w * self.h * 3]

    def rgb(self, x, y):
        o = (y * self.w + x) * 3
        return self.px[o], self.px[o + 1], self.px[o + 2]

    def points(self, rect, pred):
        x0, y0, x1, y1 = rect  # right and bottom edges excluded
        return [(x, y) for y in range(max(y0, 0), min(y1, self.h))
                for x in range(max(x0, 0), min(x1, self.w)) if pred(*self.rgb(x, y))]

    def region(self, rect):
        x0, y0, x1, y1 = rect
        return b"".join(self.px[(y * self.w + x0) * 3:(y * self.w + x1) * 3] for y in range(y0, y1))


def is_dark(r, g, b):
    return r < 90 and g < 90 and b < 90


def is_red(r, g, b):
    return r > 190 and g < 70 and b < 70


def is_green(r, g, b):
    return r < 60 and 90 < g < 170 and b < 60


def bbox(points):
    if not points:
        return None
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    return min(xs), min(ys), max(xs) + 1, max(ys) + 1


def components(points):
    """Groups of 8-connected points."""
    left = set(points)
    groups = []
    while left:
        stack = [left.pop()]
        group = []
        while stack:
            x, y = stack.pop()
            group.append((x, y))
            for dx in (-1, 0, 1):
                for dy in (-1, 0, 1):
                    n = (x + dx, y + dy)
                    if n in left:
                        left.remove(n)
                        stack.append(n)
        groups.append(group)
    return groups


def changed_points(before, after, rect, pred):
    """Points in rect that satisfy pred in `after` but not in `before`."""
    return [p for p in after.points(rect, pred) if not pred(*before.rgb(*p))]


# --- the X session -------------------------------------------------------------------

class Session:
    """An Xvfb of its own with one program on it; everything ends with the session."""

    def __init__(self, args, name):
        self.args = args
        self.out = args.out
        self.name = name
        self.shots = 0
        self.xvfb = None
        self.program = None
        self.window = None
        self.runtime = tempfile.mkdtemp(prefix="e2e-xdg-")
        os.chmod(self.runtime, 0o700)
        self.log_path = os.path.join(self.out, f"{name}.log")
        self.log = None

    def __enter__(self):
        self._start_xvfb()
        return self

    def __exit__(self, *exc):
        for proc in (self.program, self.xvfb):
            if proc is not None and proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()
        if self.log is not None:
            self.log.close()
        shutil.rmtree(self.runtime, ignore_errors=True)
        return False

    def _start_xvfb(self):
        try:
            self.xvfb, self.display = start_xvfb(os.environ.get("E2E_XVFB", "Xvfb"),
                                                 SCREEN_W, SCREEN_H)
        except RuntimeError as error:
            raise CheckFailed(str(error)) from None

    def env(self, extra=None):
        env = dict(os.environ)
        env.update({"DISPLAY": self.display, "QT_QPA_PLATFORM": "xcb",
                    "XDG_RUNTIME_DIR": self.runtime})
        for key in ("WAYLAND_DISPLAY", "SUITE_STARTUP_PROBE"):
            env.pop(key, None)
        env.update(extra or {})
        return env

    def start(self, extra_env):
        self.log = open(self.log_path, "wb")
        self.program = subprocess.Popen([self.args.program], env=self.env(extra_env),
                                        stdout=self.log, stderr=subprocess.STDOUT,
                                        preexec_fn=_die_with_parent)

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
        stem = os.path.join(self.out, f"{self.name}-{self.shots:02d}-{label}")
        result = subprocess.run(
            [self.args.grab, "--window", str(self.window), stem + ".ppm", stem + ".png"],
            env=self.env(), capture_output=True, text=True, timeout=20)
        check(result.returncode == 0, f"grab failed: {result.stderr.strip()}")
        shot = Shot(stem + ".ppm")
        os.remove(stem + ".ppm")
        return shot

    def grab_until(self, label, condition, what, timeout=10):
        """Screenshots until one satisfies the condition: the program draws in its own time."""
        deadline = time.monotonic() + timeout
        while True:
            shot = self.grab(label)
            if condition(shot):
                return shot
            if time.monotonic() > deadline:
                raise CheckFailed(f"{what} (last screenshot: {shot.path[:-4]}.png)")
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
        lambda s: len(s.points((left + x, top + 78, left + x + 23, top + 84), is_dark)) >= 10,
        "no cursor note under the pointer")
    session.move(left + x, top + y_low)

    def head_drawn(shot):
        head = changed_points(at_high, shot, (left + x - 4, rect[1], left + x + 27, rect[3]),
                              is_dark)
        return bbox(head) is not None and bbox(head)[1] - top == head_top(y_low)

    at_low = session.grab_until("cursor-low", head_drawn,
                                f"the cursor note's head does not start at row {head_top(y_low)}")
    head = bbox(changed_points(at_high, at_low, (left + x - 4, rect[1], left + x + 27, rect[3]),
                               is_dark))
    check(10 <= head[3] - head[1] <= 16 and 15 <= head[2] - head[0] <= 31,
          f"the cursor note's head has an odd size: {head}")
    label = changed_points(at_high, at_low,
                           (left + x + 28, top + head_top(y_low) - 2, rect[2], head[3] + 6),
                           is_dark)
    check(len(label) >= 8, "no note name beside the cursor note")
    return at_low


# --- Triadora ------------------------------------------------------------------------

BASS = (0, 0)
TREBLE = (267, 0)
CHORD_COLUMN = (104, 0, 148, STAFF_H)
STRIP = (5, 366, 708, 427)


def red_head(shot, staff):
    left, top = staff
    return bbox(shot.points((left, top, left + STAFF_W, top + STAFF_H), is_red))


def triadora(session):
    session.start({"SDL_AUDIODRIVER": "dummy"})
    session.find_window("^Triadora$")
    check(session.title() == "Triadora", f"title {session.title()!r}")
    check_centred(session, 711, 561)

    # At start both staves are clean and the keyboard strip is hidden.
    start = session.grab("start")
    for staff in (BASS, TREBLE):
        check(red_head(start, staff) is None, f"a note on the staff at {staff} before any move")
    check(not start.points(STRIP, is_dark), "the keyboard strip shows in a staff mode")

    # Over the bass staff: the cursor note follows the pointer, the given note is red in the
    # chord column, and the treble staff stays clean.
    shot = check_cursor_note(session, BASS, 155)
    given = red_head(shot, BASS)
    check(given is not None, "no given note on the bass staff")
    check(104 <= given[0] and given[2] <= 128, f"the given note lies at x {given[0]}..{given[2]}")
    check(red_head(shot, TREBLE) is None, "the disabled treble staff shows a note")

    # A click adds the cursor note to the chord; a click with another button on the same
    # place takes it away again. The row is kept well away from the given note, so the
    # new head is neither the given note nor a second beside it.
    rows = [73, 87, 101, 115, 129, 143, 59]
    y = max(rows, key=lambda r: abs(head_top(r) - given[1]))
    band = (104, head_top(y) + 2, 128, head_top(y) + 12)
    session.move(160, y)
    before = session.grab_until("before-click",
                                lambda s: s.points((160, head_top(y), 183, head_top(y) + 14),
                                                   is_dark),
                                "no cursor note before the click")
    session.click(1)
    session.move(172, y)  # every move redraws the chord from the chord itself
    added = session.grab_until("added",
                               lambda s: len(changed_points(before, s, band, is_dark)) > 40,
                               "a click on the staff added no black head to the chord")
    check(red_head(added, BASS) == given, "the given note moved when a note was added")
    session.click(3)
    session.move(160, y)
    session.grab_until("removed",
                       lambda s: s.region(CHORD_COLUMN) == before.region(CHORD_COLUMN),
                       "a second click on the note did not take it away again")

    # "+" reaches the memo, which holds the focus: the cursor note gets a sharp at once and
    # the staff shows it alone until the pointer moves.
    session.focus()
    session.key("plus")
    sharp = (160 - 20, head_top(y) - 10, 160 - 1, head_top(y) + 24)
    alone = session.grab_until(
        "sharp", lambda s: len(changed_points(before, s, sharp, is_dark)) > 15,
        "\"+\" drew no sharp before the cursor note")
    check(red_head(alone, BASS) is None, "the chord is drawn at once after \"+\"")
    session.move(161, y)
    session.grab_until("sharp-moved", lambda s: red_head(s, BASS) == given,
                       "the chord did not come back with the next move")

    # Keyboard mode: the strip shows the new task's given note as the one red key, the staves
    # are clean and do not react to the pointer, and the memo shows the new task.
    session.move(300, 341)
    session.click(1)

    def one_red_key(shot):
        return len(components(shot.points(STRIP, is_red))) == 1

    memo = (0, 471, 711, 561)
    keys = session.grab_until("keyboard", one_red_key,
                              "the keyboard strip does not show exactly one red key")
    check(keys.region(memo) != start.region(memo),
          "the memo did not take the new task")
    check(red_head(keys, BASS) is None, "the bass staff is not clean in keyboard mode")
    session.move(155, 101)
    session.settle()
    check(session.grab("bass-disabled").region((0, 0, STAFF_W, STAFF_H))
          == keys.region((0, 0, STAFF_W, STAFF_H)), "the disabled bass staff drew a note")

    # A click on a white key far from the red one adds it in green; a second click removes it.
    red_x = bbox(keys.points(STRIP, is_red))[0] - STRIP[0]
    white = 5 if red_x > 300 else 45
    session.move(STRIP[0] + 11 * white + 6, STRIP[1] + 42)
    session.click(1)
    green = session.grab_until("green-key", lambda s: s.points(STRIP, is_green),
                               "a click on a key added no green key")
    gx = bbox(green.points(STRIP, is_green))
    check(gx[0] - STRIP[0] >= 11 * white and gx[2] - STRIP[0] <= 11 * white + 12,
          f"the green key lies at x {gx[0] - STRIP[0]}..{gx[2] - STRIP[0]}, not on white key {white}")
    check(one_red_key(green), "the red key changed when a key was added")
    session.click(1)
    session.grab_until("green-removed", lambda s: s.region(STRIP) == keys.region(STRIP),
                       "a second click on the green key did not take it away")

    # "Готово" on a two-note chord: a wrong answer, told in the memo; the student's key goes.
    session.click(1)
    session.grab_until("green-again", lambda s: s.points(STRIP, is_green),
                       "a third click on the key added no green key")
    session.move(154, 448)
    session.click(1)
    session.grab_until("checked",
                       lambda s: s.region(memo) != keys.region(memo)
                       and not s.points(STRIP, is_green) and one_red_key(s),
                       "after \"Готово\" the memo is unchanged or the strip does not show "
                       "the given note alone")
    session.alive()


# --- Stupelka ------------------------------------------------------------------------

def stupelka(session):
    session.start({"SDL_AUDIODRIVER": "dummy"})
    session.find_window("^Stupelka$")
    check(session.title() == "Stupelka", f"title {session.title()!r}")
    check_centred(session, 427, 367)
    bass, treble = (0, 0), (217, 0)

    def staff(at):
        return (at[0], at[1], at[0] + STAFF_W, at[1] + STAFF_H)

    # The first task's given note shows on the bass staff at once; switching to the treble
    # staff wipes the bass staff and shows a new given note on the treble one. Each staff's
    # clean picture is the one the other screenshot shows.
    start = session.grab("start")
    session.move(260, 271)
    session.click(1)
    switched = session.grab_until(
        "treble", lambda s: s.region(staff(treble)) != start.region(staff(treble)),
        "choosing the treble staff showed no note on it")
    memo = (0, 294, 427, 367)
    # The new task may read like the old one, so only ask that the memo shows a task.
    check(len(switched.points(memo, is_dark)) > 50, "no task in the memo")
    for name, at, drawn, clean in (("bass", bass, start, switched),
                                   ("treble", treble, switched, start)):
        note = changed_points(clean, drawn, staff(at), is_dark)
        head = [p for p in note if at[0] + 76 <= p[0] < at[0] + 108]
        check(len(head) >= 40, f"no given note at x 80 on the {name} staff")
        check(all(p[0] >= at[0] + 50 for p in note),
              f"something besides the given note was drawn on the {name} staff")
        label = [p for p in note if p[0] >= at[0] + 110]
        check(len(label) >= 8, f"the given note on the {name} staff has no name")

    # Over the enabled treble staff the cursor note follows the pointer, drawn together with
    # the given note, which stays where it is.
    shot = check_cursor_note(session, treble, 155)
    given_columns = (treble[0], 0, treble[0] + 150, STAFF_H)
    check(shot.region(given_columns) == switched.region(given_columns),
          "the given note changed while the pointer moved")
    session.move(150, 101)
    session.settle()
    check(session.grab("bass-disabled").region(staff(bass)) == shot.region(staff(bass)),
          "the disabled bass staff reacted to the pointer")

    # "+" reaches the memo: the cursor note is drawn again with a sharp before it.
    session.move(treble[0] + 155, 108)
    before = session.grab_until(
        "before-sharp", lambda s: s.region(staff(treble)) == shot.region(staff(treble)),
        "the cursor note did not come back to the same place")
    session.focus()
    session.key("plus")
    sharp = (treble[0] + 135, head_top(108) - 10, treble[0] + 154, head_top(108) + 24)
    session.grab_until("sharp", lambda s: len(changed_points(before, s, sharp, is_dark)) > 15,
                       "\"+\" drew no sharp before the cursor note")

    # A right-button click is an answer too: the memo answers it, right or wrong.
    answered = session.grab("before-answer")
    session.click(3)
    # A wrong answer adds a line; a right one makes a new task, whose sentence may repeat the
    # old one but whose given note is drawn anew.
    session.grab_until("answered",
                       lambda s: s.region(memo) != answered.region(memo)
                       or s.region(given_columns) != answered.region(given_columns),
                       "a right click on the staff brought no answer")
    session.alive()


# --- metronome -----------------------------------------------------------------------

DEVICE_RATE, DEVICE_CHANNELS = 48000, 2  # what the player asks of SDL; the disk driver grants it
BEAT_FRAMES = 4804 * 6  # "100 Andante": its 4804 samples at 8000 per second, played at 48000


def read_samples(path, start_byte=0):
    """Float samples the disk driver wrote, from a byte offset on (whole frames only)."""
    if not os.path.exists(path):
        return []
    with open(path, "rb") as f:
        f.seek(start_byte)
        data = f.read()
    frame = 4 * DEVICE_CHANNELS
    data = data[:len(data) - len(data) % frame]
    return struct.unpack(f"<{len(data) // 4}f", data)


def onsets(samples):
    """Frames where sound starts after at least 0.1 s of silence."""
    quiet = DEVICE_RATE // 10
    found, last_loud = [], None
    for i in range(0, len(samples), DEVICE_CHANNELS):
        if max(abs(s) for s in samples[i:i + DEVICE_CHANNELS]) > 0.05:
            frame = i // DEVICE_CHANNELS
            if last_loud is None or frame - last_loud > quiet:
                found.append(frame)
            last_loud = frame
    return found


def metronome(session):
    audio = os.path.join(session.out, "metronome-disk-audio.raw")
    if os.path.exists(audio):
        os.remove(audio)
    session.start({"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": audio})
    session.find_window(f"^Metronome {re.escape(session.args.version)}$")
    x, y, w, h = session.geometry()
    check(w > h > 0, f"odd dialog size {w}x{h}")
    check_centred(session, w, h, frame=(10, 40))
    session.grab("start")

    session.move(w // 2, h // 2)
    session.focus()
    session.settle()
    check(not any(read_samples(audio)), "sound before On/Off")

    # Enter presses the default button, On/Off: the beat of "100 Andante" loops.
    session.key("Return")
    deadline = time.monotonic() + 20
    while len(onsets(read_samples(audio))) < 4 and time.monotonic() < deadline:
        time.sleep(0.2)
    samples = read_samples(audio)
    check(all(abs(s) <= 1.0 for s in samples), "samples beyond full scale")
    beats = onsets(samples)
    check(len(beats) >= 4, f"{len(beats)} click onsets after Enter, expected a steady beat")
    gaps = [b - a for a, b in zip(beats, beats[1:])]
    check(all(gap == BEAT_FRAMES for gap in gaps),
          f"beat gaps of {gaps} frames, expected {BEAT_FRAMES}, the loop of '100 Andante'")
    session.grab("on")
    session.alive()  # Enter does not close the dialog

    # Enter again: silence from then on.
    session.key("Return")
    session.settle()
    mark = os.path.getsize(audio)
    time.sleep(1.0)
    check(not any(abs(s) > 1e-4 for s in read_samples(audio, mark)),
          "sound after the second Enter")

    # Esc ends the dialog and the program.
    session.key("Escape")
    try:
        status = session.program.wait(timeout=10)
    except subprocess.TimeoutExpired:
        raise CheckFailed("Escape did not end the program")
    check(status == 0, f"the program ended with status {status}:\n{session.program_output()}")


SCENARIOS = {"triadora": triadora, "stupelka": stupelka, "metronome": metronome}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("scenario", choices=sorted(SCENARIOS))
    parser.add_argument("--program", required=True)
    parser.add_argument("--grab", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--version", default="", help="the program's version, for its title")
    args = parser.parse_args()
    _die_with_parent()  # a killed test runner takes the harness, and so its X server, with it
    os.makedirs(args.out, exist_ok=True)
    started = time.monotonic()
    try:
        with Session(args, args.scenario) as session:
            SCENARIOS[args.scenario](session)
            output = session.program_output()
            check("runtime error:" not in output and "Sanitizer" not in output,
                  f"the sanitizers reported a fault:\n{output}")
    except (CheckFailed, subprocess.TimeoutExpired) as failure:
        print(f"FAIL {args.scenario}: {failure}", file=sys.stderr)
        print(f"screenshots and the program's output: {args.out}", file=sys.stderr)
        return 1
    print(f"PASS {args.scenario} in {time.monotonic() - started:.1f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
