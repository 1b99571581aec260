# SPDX-License-Identifier: GPL-3.0-or-later
"""The metronome in a real X server: Enter starts and stops the beat, the keys choose a meter
and subdivisions while it plays, the beat lamp lights, Esc ends the program. What it plays is
read from SDL's disk driver. E2E_SCALE sets Qt's scale factor (the screenshots at 2x)."""

import array
import os
import re
import subprocess
import time

from harness import CheckFailed, check
from x_session import check_centred

DEVICE_RATE, DEVICE_CHANNELS = 48000, 2  # what the player asks of SDL; the disk driver grants it
BEAT_FRAMES = 4804 * 6  # "100 Andante": its 4804 samples at 8000 per second, played at 48000


def read_samples(path, start_byte=0):
    """Float samples the disk driver wrote, from a byte offset on (whole frames only)."""
    samples = array.array("f")
    if os.path.exists(path):
        with open(path, "rb") as f:
            f.seek(start_byte)
            data = f.read()
        samples.frombytes(data[:len(data) - len(data) % (samples.itemsize * DEVICE_CHANNELS)])
    return samples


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


# The lamp's two lit colours (beat, downbeat); dark it is (70, 60, 30).
LAMP_LIT = [((220, 240), (160, 180), (0, 10)), ((245, 255), (235, 255), (110, 130))]


def lamp_lit(shot):
    return any(shot.mask((0, 0, shot.w, shot.h), colour).count() > 4 for colour in LAMP_LIT)


def metronome(session):
    audio = os.path.join(session.out, "metronome-disk-audio.raw")
    if os.path.exists(audio):
        os.remove(audio)
    scale = os.environ.get("E2E_SCALE", "1")
    session.start({"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": audio,
                   "QT_SCALE_FACTOR": scale})
    session.find_window(f"^Metronome {re.escape(session.args.version)}$")
    x, y, w, h = session.geometry()
    check(w > h > 0, f"odd dialog size {w}x{h}")
    # The decoration Qt allows for is in its own pixels, so many of the screen's at a scale.
    check_centred(session, w, h, frame=(round(10 * float(scale)), round(40 * float(scale))))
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

    # Tab twice to the meter list, down to "4/4", Tab to the subdivisions, down to "2": the
    # bar switches at once, its clicks half a beat apart.
    for key in ("Tab", "Tab", "Down", "Down", "Down", "Tab", "Down"):
        session.key(key)
    time.sleep(0.3)
    mark = os.path.getsize(audio)
    deadline = time.monotonic() + 20
    while len(onsets(read_samples(audio, mark))) < 6 and time.monotonic() < deadline:
        time.sleep(0.2)
    beats = onsets(read_samples(audio, mark))
    gaps = [b - a for a, b in zip(beats, beats[1:])]
    # The click between the beats is another, and this onset finds it a little later.
    check(len(gaps) >= 5 and all(a + b == BEAT_FRAMES for a, b in zip(gaps, gaps[1:]))
          and all(abs(gap - BEAT_FRAMES // 2) <= 6 * 4 for gap in gaps),
          f"click gaps of {gaps} frames in 4/4 with two a beat, expected two to a beat of "
          f"{BEAT_FRAMES}")
    lit = session.grab_until("bars-lamp", lamp_lit, "the beat lamp never lit", timeout=20)
    check(lit is not None, "no screenshot")
    session.key("shift+Tab")
    session.key("shift+Tab")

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
