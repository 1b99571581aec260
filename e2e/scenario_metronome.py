# SPDX-License-Identifier: GPL-3.0-or-later
"""The metronome in a real X server: Enter starts and stops the beat, Esc ends the program.
What it plays is read from SDL's disk driver."""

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
