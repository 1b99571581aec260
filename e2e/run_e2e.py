#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""End-to-end test of one built program in a real X server.

    e2e_x_session -- run_e2e.py SCENARIO --program PATH --grab PATH --out DIR

Runs on the X display it is given (DISPLAY, a private Xvfb of e2e_x_session), starts the
program on it, drives it with xdotool and checks what the window shows through screenshots
taken by the grab tool. Exits 0 when every check holds; otherwise prints what failed and
leaves the screenshots and the program's output in DIR. The scenarios are in
scenario_<program>.py; what they share in harness.py, screen.py and x_session.py.
"""

import argparse
import os
import subprocess
import sys
import time

from harness import CheckFailed, check, die_with_parent
from scenario_metronome import metronome
from scenario_stupelka import stupelka
from scenario_triadora import triadora
from x_session import Session

SCENARIOS = {"triadora": triadora, "stupelka": stupelka, "metronome": metronome}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("scenario", choices=sorted(SCENARIOS))
    parser.add_argument("--program", required=True)
    parser.add_argument("--grab", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--version", default="", help="the program's version, for its title")
    args = parser.parse_args()
    die_with_parent()  # a killed test runner takes the harness, and so the program, with it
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
