# Sourced, not run: exports CFLAGS, CXXFLAGS and LDFLAGS with Debian's build
# flags (hardening included: stack protector, fortified functions, full RELRO
# with immediate binding), as the packages are built. CMake reads them when a
# build tree is first configured. dpkg-buildflags is in dpkg-dev.
#
#   . scripts/debian-flags.sh
# CMake has no CPPFLAGS, so the preprocessor's flags (_FORTIFY_SOURCE) go with
# the compilers'; -z now gives the immediate binding that lintian asks of the
# executables.
export CFLAGS="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
export CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
export LDFLAGS="$(dpkg-buildflags --get LDFLAGS) -Wl,-z,now"
