#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package from a built tree and checks what apt will see: the programs
# under /usr, their libraries found by dpkg-shlibdeps, the soundfont and the Wayland plugin
# required, a manual page for each program in both languages, and lintian without an error
# or a warning.
# usage: check_deb.sh <build dir> <scratch dir> <program>...
set -euo pipefail
build=$1
out=$2
shift 2

rm -rf "$out"
mkdir -p "$out"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 || {
  cat "$out/cpack.log"
  exit 1
}
debs=("$out"/*.deb)
[[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || {
  echo "FAIL: expected one package in $out"
  exit 1
}
deb=${debs[0]}
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
has_dependency() {
  local name=$1
  tr ',' '\n' <<<"$depends" | sed 's/^ *//' | grep -qE "^$name( |$)"
}
has_dependency 'timgm6mb-soundfont \| fluid-soundfont-gm' || fail "the GM soundfont is not required"
has_dependency libc6 || fail "no libc6: dpkg-shlibdeps did not run"
has_dependency libqt6widgets6 || fail "no libqt6widgets6"
has_dependency qt6-wayland || fail "no Wayland platform plugin: Wayland sessions would get XWayland"
has_dependency fonts-freefont-ttf || fail "no FreeSans/FreeSerif: the forms would fall back to another font"

contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for program in "$@"; do
  grep -qx "./usr/bin/$program" <<<"$contents" || fail "/usr/bin/$program is not in the package"
done
case " $* " in
  *" Triadora "*) has_dependency libfluidsynth3 || fail "Triadora's synth library is not required" ;;
esac
case " $* " in
  *" Triadora "* | *" Stupelka "*) has_dependency libsqlite3-0 || fail "the trainers' store of answers needs libsqlite3-0"
    has_dependency libqt6charts6 || fail "the progress window needs Qt Charts" ;;
esac
case " $* " in
  *" Triadora "* | *" metronome "*) has_dependency libsdl2-2.0-0 || fail "no SDL2 for the sound"
    has_dependency libpulse0 || fail "no libpulse for the desktop's sound server"
    has_dependency libsystemd0 || fail "no libsystemd for the session bus (a sound server that starts)" ;;
esac
stray=$(grep -v '^\./usr/' <<<"$contents" | grep -vx '\./' || true)
[[ -z $stray ]] || fail "files outside /usr: $stray"

# The binaries go stripped: debug info would make the package many times larger.
tmp=$out/extracted
dpkg-deb -x "$deb" "$tmp"
for program in "$@"; do
  if readelf -S "$tmp/usr/bin/$program" | grep -q '\.debug_info'; then
    fail "$program carries debug info"
  fi
done

for program in "$@"; do
  for dir in man1 ru/man1; do
    grep -qx "\./usr/share/man/$dir/$program\.1\.gz" <<<"$contents" ||
      fail "no manual page /usr/share/man/$dir/$program.1.gz"
  done
done

# A new version needs its changelog entry first.
doc=$tmp/usr/share/doc/$(dpkg-deb -f "$deb" Package)
if [[ -f $doc/changelog.gz ]]; then
  logged=$(gzip -dc "$doc/changelog.gz" | dpkg-parsechangelog -l - -S Version)
  [[ $logged == "$(dpkg-deb -f "$deb" Version)" ]] ||
    fail "the changelog's last entry is $logged, the package $(dpkg-deb -f "$deb" Version)"
fi

# Debian's own checks; the package's override file (if any) is honoured.
if command -v lintian >/dev/null; then
  if ! lintian --fail-on error,warning --display-info "$deb" >"$out/lintian.log" 2>&1; then
    fail "lintian reports errors or warnings"
  fi
  cat "$out/lintian.log"
else
  fail "lintian is not installed"
fi

echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes, Installed-Size $(dpkg-deb -f "$deb" Installed-Size) KiB"
((failures == 0))
