#!/bin/sh
# The capture must start on a machine without a desktop or a sound card: the
# libraries its executable lists as needed include neither X11's (libX11,
# libXfixes), nor GLX (libGLX, or libGL, which stands for it), nor ALSA's
# (libasound); it draws through EGL and OpenGL (libOpenGL). The demo, which opens
# a window and plays the song, must list them, which shows the pattern finds them
# at all.
#
#   capture_needs_no_desktop.sh capture-executable demo-executable
set -u
pattern='\[lib(X11|Xfixes|GLX|GL|asound)\.so'
needed=$(readelf -d "$1" | grep '(NEEDED)') || { echo "no NEEDED entries in $1" >&2; exit 1; }
echo "$needed"
if echo "$needed" | grep -Eq "$pattern"; then
  echo "the capture lists X11, GLX or ALSA as needed:" >&2
  echo "$needed" | grep -E "$pattern" >&2
  exit 1
fi
for lib in OpenGL EGL; do
  echo "$needed" | grep -q "\[lib$lib\.so" || { echo "the capture does not list lib$lib" >&2; exit 1; }
done
demo=$(readelf -d "$2" | grep '(NEEDED)') || { echo "no NEEDED entries in $2" >&2; exit 1; }
for lib in X11 Xfixes GLX asound; do
  echo "$demo" | grep -q "\[lib$lib\.so" || { echo "the demo does not list lib$lib" >&2; exit 1; }
done
