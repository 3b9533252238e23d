#!/bin/sh
# copyright_and_changelog_test.sh SOURCE VERSION
# debian/copyright holds each licence text as its file has it (from the line the
# text starts with, in the copyright format: one space in front, " ." for an
# empty line), and debian/changelog's newest entry is VERSION.
set -eu
source=$1
version=$2
work=$(mktemp -d -t morvel-copyright.XXXXXX)
trap 'rm -rf "$work"' EXIT
failed=0

# licence NAME FILE FIRST: the text of the paragraph "License: NAME" against FILE from the
# line that starts with FIRST on, both without trailing empty lines.
licence() {
  # The stand-alone licence paragraph: its first field is License.
  awk -v name="$1" '
    $0 == "License: " name && start && !seen { inside = 1; seen = 1; next }
    { start = ($0 == "") }
    inside && !/^ / { inside = 0 }
    inside { line = substr($0, 2); if (line == ".") line = ""; print line }
  ' "$source/debian/copyright" | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}' >"$work/$1.copyright"
  sed -n "/^$3/,\$p" "$2" | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}' >"$work/$1.file"
  if [ ! -s "$work/$1.file" ]; then
    echo "$2 has no line starting with '$3'" >&2
    failed=1
  elif ! diff -u --label "debian/copyright, License: $1" --label "$2" "$work/$1.copyright" "$work/$1.file" >&2; then
    echo "debian/copyright's $1 text is not the one in $2" >&2
    failed=1
  else
    echo "License: $1 is the text of $(basename "$2") ($(wc -l <"$work/$1.file") lines)"
  fi
}
licence Expat "$source/LICENSE" "Permission is hereby granted"
licence OFL-1.1 "$source/assets/ComicNeue-OFL.txt" "This Font Software is licensed"

newest=$(dpkg-parsechangelog -l "$source/debian/changelog" -S Version)
if [ "$newest" != "$version" ]; then
  echo "debian/changelog's newest entry is $newest, the project's version $version" >&2
  failed=1
else
  echo "debian/changelog's newest entry is $version, the project's version"
fi
exit "$failed"
