#!/bin/sh
# The folder a unit lives in says what it may include. A header that only names
# an X event number or an ALSA type links nothing, so the capture's NEEDED check
# cannot see it: the includes themselves are read here.
#   - the scene (src/core, src/gfx, src/audio, src/renderers): no X11, GLX, ALSA,
#     EGL, FFmpeg or emscripten header, and no header of src/demo, src/capture or
#     src/web;
#   - the demo (src/demo): no EGL, FFmpeg or emscripten;
#   - the capture (src/capture): no X11, GLX, ALSA or emscripten, and no header
#     of src/demo or src/web;
#   - the page (src/web): no X11, GLX, ALSA, EGL or FFmpeg, and of src/demo only
#     uPacing (pure pacing rules).
# The demo must include X11, GLX and ALSA, the capture EGL and FFmpeg and the page
# emscripten, which shows the patterns find such includes at all.
#
#   folders_include_test.sh SOURCE-DIR
set -u
src=$1/src
failed=0

pattern_X11='<X11/'
pattern_GLX='<GL/glx'
pattern_ALSA='<alsa/'
pattern_EGL='<EGL/'
pattern_FFmpeg='<lib(av|sw)[a-z]*/'
pattern_emscripten='<emscripten'

# The #include lines of the folders' sources and headers, each with its file.
includes() {
  for folder in "$@"; do
    grep -H '^[[:space:]]*#[[:space:]]*include' "$src/$folder"/*.cpp "$src/$folder"/*.h 2>/dev/null
  done
}

# The quoted includes of the headers that live in the given folders, as a pattern.
headers_of() {
  names=$(for folder in "$@"; do ls "$src/$folder"/*.h 2>/dev/null; done | sed 's|.*/||; s|\.|\\.|g' | paste -sd'|')
  echo "\"($names)\""
}

# refuse WHAT PATTERN FOLDER...: no include of the folders matches the pattern.
refuse() {
  what=$1
  pattern=$2
  shift 2
  found=$(includes "$@" | grep -E "$pattern")
  if [ -n "$found" ]; then
    echo "an include of $what in src/ $*:" >&2
    echo "$found" >&2
    failed=1
  fi
}

# expect WHAT PATTERN FOLDER: some include of the folder matches the pattern.
expect() {
  if ! includes "$3" | grep -Eq "$2"; then
    echo "src/$3 includes no $1: the pattern finds nothing" >&2
    failed=1
  fi
}

scene="core gfx audio renderers"
for kind in X11 GLX ALSA EGL FFmpeg emscripten; do
  eval "pattern=\$pattern_$kind"
  refuse "$kind headers" "$pattern" $scene
done
refuse "a header of the demo, the capture or the page" "$(headers_of demo capture web)" $scene

for kind in EGL FFmpeg emscripten; do
  eval "pattern=\$pattern_$kind"
  refuse "$kind headers" "$pattern" demo
done

for kind in X11 GLX ALSA emscripten; do
  eval "pattern=\$pattern_$kind"
  refuse "$kind headers" "$pattern" capture
done
refuse "a header of the demo or the page" "$(headers_of demo web)" capture

for kind in X11 GLX ALSA EGL FFmpeg; do
  eval "pattern=\$pattern_$kind"
  refuse "$kind headers" "$pattern" web
done
refuse "a header of the demo other than uPacing or of the capture" \
  "$(headers_of demo capture | sed 's/uPacing\\\.h|//; s/|uPacing\\\.h//')" web

expect X11 "$pattern_X11" demo
expect GLX "$pattern_GLX" demo
expect ALSA "$pattern_ALSA" demo
expect EGL "$pattern_EGL" capture
expect FFmpeg "$pattern_FFmpeg" capture
expect emscripten "$pattern_emscripten" web

[ "$failed" -eq 0 ] && echo "folders_include_test: every folder includes only what its programs may link"
exit "$failed"
