#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs every Debian package the suite needs to build, run and test.
# Idempotent: does nothing when everything is present.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libgl-dev
  # The progress window's chart (Qt Charts needs Qt OpenGL's CMake files) and the answers' store.
  qt6-charts-dev libqt6opengl6-dev libsqlite3-dev sqlite3
  libfluidsynth-dev timgm6mb-soundfont
  # The other soundfont the package may be installed with: the synth's headroom is tested on both.
  fluid-soundfont-gm
  libsdl2-dev libpulse-dev
  # The session bus, where the programs hear of a sound server that starts (sd-bus).
  libsystemd-dev
  # MIDI keyboards (ALSA sequencer and JACK); jackd2's dummy backend serves the tests.
  librtmidi-dev jackd2 libjack-jackd2-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-dejavu-core fonts-freefont-ttf
  xvfb xauth xdotool python3 python3-pil
  # The bench watches windows from outside through the X server.
  libxcb1-dev
  appstream desktop-file-utils dpkg-dev lintian
  # Real sound servers and a Wayland compositor for the tests, each started privately.
  pulseaudio pulseaudio-utils pipewire pipewire-pulse wireplumber dbus-daemon dbus-bin
  weston qt6-wayland
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
echo "Installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
# jackd2 asks whether to give the audio group real-time priority: no, nobody's limits change.
echo "jackd2 jackd/tweak_rt_limits boolean false" | $sudo debconf-set-selections
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
