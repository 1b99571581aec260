#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the suite into a scratch tree and checks it as a desktop menu and a software
# centre read it: each desktop entry starts an installed program, names icons that exist in
# every size, and agrees with its metainfo; both pass their validators.
# usage: check_install.sh <build dir> <scratch dir> <desktop id>...
set -euo pipefail
build=$1
root=$2
shift 2

rm -rf "$root"
DESTDIR="$root" cmake --install "$build" --prefix /usr >/dev/null
usr=$root/usr
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Width and height from a PNG's header.
png_size() {
  local bytes
  bytes=$(od -An -tu1 -j16 -N8 "$1" | tr -s ' ')
  read -r a b c d e f g h <<<"$bytes"
  echo "$(((a << 24) | (b << 16) | (c << 8) | d))x$(((e << 24) | (f << 16) | (g << 8) | h))"
}

for id in "$@"; do
  desktop=$usr/share/applications/$id.desktop
  metainfo=$usr/share/metainfo/$id.metainfo.xml
  if [[ ! -f $desktop ]]; then
    fail "$id: no desktop entry"
    continue
  fi
  program=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
  [[ -x $usr/bin/$program ]] || fail "$id: Exec=$program is not an installed program"
  icon=$(sed -n 's/^Icon=//p' "$desktop")
  [[ $icon == "$id" ]] || fail "$id: the icon is named $icon"
  for size in 16 32 48 128; do
    png=$usr/share/icons/hicolor/${size}x${size}/apps/$icon.png
    if [[ ! -f $png ]]; then
      fail "$id: no $size-pixel icon"
    elif [[ $(png_size "$png") != "${size}x${size}" ]]; then
      fail "$id: the $size-pixel icon is $(png_size "$png")"
    fi
  done
  [[ -f $usr/share/icons/hicolor/scalable/apps/$icon.svg ]] || fail "$id: no scalable icon"

  if [[ ! -f $metainfo ]]; then
    fail "$id: no metainfo"
    continue
  fi
  grep -q "<id>$id</id>" "$metainfo" || fail "$id: the metainfo has another id"
  grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
    fail "$id: the metainfo launches something else"
  grep -q "<binary>$program</binary>" "$metainfo" || fail "$id: the metainfo provides another binary"

  if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$desktop" || fail "$id: desktop-file-validate"
  else
    echo "desktop-file-validate not installed: desktop entries not validated"
  fi
  if command -v appstreamcli >/dev/null; then
    appstreamcli validate --no-net --pedantic "$metainfo" || fail "$id: appstreamcli validate"
  else
    echo "appstreamcli not installed: metainfo not validated"
  fi
done

# Cross-checks of metainfo, desktop entries and icons as a software centre makes them.
if command -v appstreamcli >/dev/null; then
  appstreamcli validate-tree --no-net "$root" || fail "appstreamcli validate-tree"
fi

if ((failures > 0)); then
  echo "$failures failure(s) in the installed tree under $root"
  exit 1
fi
echo "installed tree of $# program(s) is complete and valid"
