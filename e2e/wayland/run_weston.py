#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Runs one command as a client of a private headless weston.

    run_weston.py --out DIR [--scale N] [--qt-scale F] [--beside-x] [--docs DIR] -- COMMAND...

Starts weston with its headless backend and the pixman renderer (so that screenshots show
what it composes) in a private runtime folder, waits for its socket, and runs COMMAND with
WAYLAND_DISPLAY, XDG_RUNTIME_DIR and QT_QPA_PLATFORM=wayland set for it. With --beside-x the
X display this runs on (DISPLAY, a private Xvfb of e2e_x_session) is named to the command in
E2E_X11_DISPLAY, as the X display of a Wayland session would be. Everything started here is
ended by its PID and the runtime folder is removed. Exits with the command's status, or 1
with weston's own words when weston cannot start or goes away.
"""

import argparse
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness import die_with_parent, end  # noqa: E402  (what both Python harnesses share)

SCREEN_W, SCREEN_H = 1280, 960  # in the output's logical pixels
BACKGROUND = "#336699"          # what the test looks for around a window
SOCKET = "wayland-e2e"


def tail(path, lines=40):
    try:
        with open(path, errors="replace") as f:
            return "".join(f.readlines()[-lines:])
    except OSError as error:
        return str(error)


def start_weston(runtime, log_path, scale):
    config = os.path.join(runtime, "weston.ini")
    with open(config, "w") as f:
        # A plain background and no panel, so that a window stands out in a screenshot; no
        # animations, so a screenshot shows a window as it is or not at all; no idle time,
        # so the screen never fades or locks during a slow run.
        f.write("[core]\nidle-time=0\n\n"
                f"[shell]\nbackground-color=0xff{BACKGROUND[1:]}\npanel-position=none\n"
                "locking=false\nanimation=none\nclose-animation=none\n"
                "startup-animation=none\nfocus-animation=none\n")
    command = [os.environ.get("E2E_WESTON", "weston"), "--backend=headless-backend.so",
               "--use-pixman", "--debug", f"--socket={SOCKET}", f"--width={SCREEN_W}",
               f"--height={SCREEN_H}", f"--scale={scale}", f"--config={config}"]
    env = dict(os.environ, XDG_RUNTIME_DIR=runtime)
    for key in ("WAYLAND_DISPLAY", "WAYLAND_SOCKET", "DISPLAY"):
        env.pop(key, None)
    log = open(log_path, "wb")
    try:
        weston = subprocess.Popen(command, env=env, stdout=log, stderr=subprocess.STDOUT,
                                  stdin=subprocess.DEVNULL, preexec_fn=die_with_parent)
    except OSError as error:
        raise RuntimeError(f"weston cannot run: {error}") from error
    finally:
        log.close()
    path = os.path.join(runtime, SOCKET)
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        if weston.poll() is not None:
            raise RuntimeError(f"weston ended with status {weston.returncode} before it "
                               f"took clients:\n{tail(log_path)}")
        if os.path.exists(path):
            probe = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            try:
                probe.connect(path)
                return weston
            except OSError:
                pass
            finally:
                probe.close()
        time.sleep(0.05)
    end(weston)
    raise RuntimeError(f"weston made no socket within 20 s:\n{tail(log_path)}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", required=True, help="screenshots and logs")
    parser.add_argument("--scale", type=int, default=1, help="weston's output scale")
    parser.add_argument("--qt-scale", help="QT_SCALE_FACTOR for the command")
    parser.add_argument("--beside-x", action="store_true",
                        help="name this run's X display (DISPLAY) to the command")
    parser.add_argument("--docs", help="where the command saves its pictures for the docs")
    parser.add_argument("command", nargs="+")
    args = parser.parse_args()
    die_with_parent()
    os.makedirs(args.out, exist_ok=True)

    x11_display = os.environ.get("DISPLAY") if args.beside_x else None
    if args.beside_x and not x11_display:
        print("FAIL: --beside-x without DISPLAY: run under e2e_x_session", file=sys.stderr)
        return 1
    runtime = tempfile.mkdtemp(prefix="weston-e2e-")
    os.chmod(runtime, 0o700)
    weston = None
    weston_log = os.path.join(args.out, "weston.log")
    try:
        weston = start_weston(runtime, weston_log, args.scale)
        env = dict(os.environ, XDG_RUNTIME_DIR=runtime, WAYLAND_DISPLAY=SOCKET,
                   QT_QPA_PLATFORM="wayland", E2E_OUT=os.path.abspath(args.out),
                   E2E_BACKGROUND=BACKGROUND,
                   E2E_RATIO=str(args.scale * float(args.qt_scale or 1)))
        for key in ("DISPLAY", "QT_SCALE_FACTOR", "E2E_X11_DISPLAY", "E2E_DOCS",
                    "SUITE_STARTUP_PROBE"):
            env.pop(key, None)
        if args.qt_scale:
            env["QT_SCALE_FACTOR"] = args.qt_scale
        if args.docs:
            env["E2E_DOCS"] = os.path.abspath(args.docs)
        if x11_display:
            env["E2E_X11_DISPLAY"] = x11_display
        status = subprocess.run(args.command, env=env, preexec_fn=die_with_parent).returncode
        if weston.poll() is not None:
            print(f"weston ended during the run with status {weston.returncode}:\n"
                  f"{tail(weston_log)}", file=sys.stderr)
            status = status or 1
        return status
    except RuntimeError as failure:
        print(f"FAIL: {failure}", file=sys.stderr)
        return 1
    finally:
        end(weston)
        shutil.rmtree(runtime, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
