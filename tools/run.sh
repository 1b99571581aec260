#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds the suite and starts one of its programs.
# Usage: tools/run.sh [Triadora|Stupelka|metronome]   (default: Triadora)
set -euo pipefail
cd "$(dirname "$0")/.."
program="${1:-Triadora}"
case "$program" in
  Triadora) dir=chord-trainer ;;
  Stupelka) dir=interval-trainer ;;
  metronome) dir=metronome ;;
  *) echo "unknown program '$program': choose Triadora, Stupelka or metronome" >&2; exit 2 ;;
esac
bash tools/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target "$program"
exec "build/default/$dir/$program"
