#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds the suite and runs every test: once in the
# normal build, once under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
jobs=$(nproc)
status=0
for preset in default asan; do
  echo "== $preset build =="
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "== $preset tests =="
  ctest --preset "$preset" -j "$jobs" -LE servers || status=1
  # On real sound servers with both cores busy, a run may still meet a server-side hiccup
  # (on PulseAudio about one 20 s run in three on a busy virtual machine); such a test gets
  # up to four more runs, each run whole. A fault that comes every time still fails.
  ctest --preset "$preset" -L servers --repeat until-pass:5 || status=1
done
exit $status
