# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package of the whole suite: cpack -G DEB in the build directory.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME music-trainers)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "${SUITE_DEVELOPER}")
set(CPACK_PACKAGE_CONTACT "${SUITE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "chord and interval trainers and a metronome for music students")
# Lines of at most 80 characters, as Debian's control files want them.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Three small desktop programs with a Russian user interface:"
  "Triadora asks for triads and their inversions on a bass or treble staff or a"
  "piano keyboard and plays the chord built; Stupelka asks for the note a named"
  "interval above or below a given one; the metronome sounds 39 tempos from 40 to"
  "208 beats per minute and a 440 Hz tuning tone.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION education)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${SUITE_MAINTAINER}")
# Libraries through dpkg-shlibdeps; Debian's libqt6gui6 carries the X11 (xcb) platform
# plugin itself, qt6-wayland the Wayland one, which Qt loads only at run time. Triadora's
# synth needs a General MIDI soundfont, which nothing links.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "timgm6mb-soundfont | fluid-soundfont-gm, libsdl2-2.0-0, libpulse0, libsystemd0, qt6-wayland, fonts-freefont-ttf")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
