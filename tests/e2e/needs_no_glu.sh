#!/bin/sh
# The libraries an executable lists as needed must not include GLU (it is opened
# at run time; a desktop without it could not start the demo otherwise), while
# GL itself (libGL, or libGLX with libOpenGL) is still there, which shows the
# list was read at all.
#
#   needs_no_glu.sh executable
set -u
needed=$(readelf -d "$1" | grep '(NEEDED)') || { echo "no NEEDED entries in $1" >&2; exit 1; }
echo "$needed"
echo "$needed" | grep -Eq '\[libGLX?\.so' || { echo "neither libGL nor libGLX is listed" >&2; exit 1; }
if echo "$needed" | grep -qi 'libGLU'; then
  echo "libGLU is listed as needed" >&2
  exit 1
fi
