#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds the suite and runs every test: once in the
# normal build, once under AddressSanitizer and UndefinedBehaviorSanitizer; then the sound
# core's, the synth's and the audio hand-offs' tests under ThreadSanitizer (only what they need
# is built).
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
  # On real sound servers a test gets a second run, no more: a machine whose host stops it for
  # a tenth of a second may break one run, and a fault of ours that comes one run in two fails.
  ctest --preset "$preset" -L servers --repeat until-pass:2 || status=1
done
echo "== tsan build =="
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs"
echo "== tsan tests =="
ctest --preset tsan -j "$jobs" || status=1
exit $status
