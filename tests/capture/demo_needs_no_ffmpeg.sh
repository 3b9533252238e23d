#!/bin/sh
# The demo must start on a desktop without FFmpeg or EGL: the libraries its
# executable lists as needed include none of FFmpeg's (libavformat, libavcodec,
# libavutil, libswscale, libswresample) and not libEGL. When the capture program
# is given too, it must list them, which shows the pattern finds them at all.
#
#   demo_needs_no_ffmpeg.sh demo-executable [capture-executable]
set -u
pattern='\[lib(avformat|avcodec|avutil|swscale|swresample|EGL)\.so'
needed=$(readelf -d "$1" | grep '(NEEDED)') || { echo "no NEEDED entries in $1" >&2; exit 1; }
echo "$needed"
if echo "$needed" | grep -Eq "$pattern"; then
  echo "the demo lists FFmpeg or EGL as needed:" >&2
  echo "$needed" | grep -E "$pattern" >&2
  exit 1
fi
if [ $# -ge 2 ]; then
  captured=$(readelf -d "$2" | grep '(NEEDED)') || { echo "no NEEDED entries in $2" >&2; exit 1; }
  for lib in avformat avcodec avutil swscale swresample EGL; do
    echo "$captured" | grep -q "\[lib$lib\.so" || { echo "the capture does not list lib$lib" >&2; exit 1; }
  done
fi
