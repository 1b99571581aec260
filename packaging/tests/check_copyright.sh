#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks the package's copyright file against the source tree: every picture (PNG, SVG) falls
# under a stanza with the font's exception, since they are painted from FreeSerif or show
# what is; and every Files pattern still names at least one file, so a moved folder is noticed.
# usage: check_copyright.sh <source dir>
set -euo pipefail
src=$1
copyright=$src/packaging/debian/copyright
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# "pattern<TAB>licence" for every pattern of every Files stanza, in file order.
stanzas=$(awk '
  /^$/ { files = ""; infiles = 0; next }
  /^Files:/ { sub(/^Files:[ \t]*/, ""); files = $0; infiles = 1; next }
  infiles && /^[ \t]/ { files = files " " $0; next }
  { infiles = 0 }
  /^License:/ && files != "" {
    sub(/^License:[ \t]*/, "")
    n = split(files, patterns, /[ \t]+/)
    for (i = 1; i <= n; i++) if (patterns[i] != "") print patterns[i] "\t" $0
    files = ""
  }' "$copyright")

if git -C "$src" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  files=$(git -C "$src" ls-files --cached --others --exclude-standard)
else
  files=$(cd "$src" && find . -path ./build -prune -o -path ./.git -prune -o -type f -print | sed 's|^\./||')
fi

# DEP-5: "*" matches any characters including "/", the last matching stanza wins.
licence_of() {
  local path=$1 pattern licence found=""
  while IFS=$'\t' read -r pattern licence; do
    # shellcheck disable=SC2053
    [[ $path == $pattern ]] && found=$licence
  done <<<"$stanzas"
  echo "$found"
}

while IFS= read -r path; do
  case $path in
    *.png | *.svg) ;;
    *) continue ;;
  esac
  licence=$(licence_of "$path")
  [[ $licence == *"Font Exception"* ]] || fail "$path: licence \"$licence\", not the font's"
done <<<"$files"

while IFS=$'\t' read -r pattern _; do
  matched=0
  while IFS= read -r path; do
    # shellcheck disable=SC2053
    if [[ $path == $pattern ]]; then
      matched=1
      break
    fi
  done <<<"$files"
  ((matched)) || fail "the pattern $pattern names no file"
done <<<"$stanzas"

((failures == 0)) && echo "copyright file covers the tree: $(wc -l <<<"$stanzas") patterns"
((failures == 0))
