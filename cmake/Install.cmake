# What `cmake --install` puts where, and the packages `--target package` makes
# with CPack (two .debs and one .tar.gz in the build directory).
#
# The executables go to <prefix>/games (/usr/games in the packages,
# /usr/local/games by default): Debian files demos with the games, and both
# directories are on its users' PATH. The rest follows the usual layout:
# share/man/man6 (section 6: games and demos), share/applications,
# share/metainfo, share/icons/hicolor/<N>x<N>/apps and share/doc/<package>.
#
# Everything installed belongs to one of two components, one .deb each: demo
# (the demo and all that shows it on the desktop, nalvo-rumo-mrvel) and capture
# (the capture program and its page, nalvo-rumo-mrvel-capture), so that the demo
# installs without FFmpeg and EGL, which only the capture needs.
include(GNUInstallDirs)

set(MORVEL_PACKAGE nalvo-rumo-mrvel)
set(MORVEL_CAPTURE_PACKAGE ${MORVEL_PACKAGE}-capture)
set(MORVEL_INSTALL_GAMESDIR games CACHE STRING "Where the executable goes, under the prefix")
set(MORVEL_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)
set(MORVEL_PACKAGING_OUT ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${MORVEL_PACKAGING_OUT})

# Debian wants manual pages and changelogs compressed; gzip -n leaves out the
# name and time, so the bytes are the same in every build. Each compressed file
# is made by a target of its own, part of the default build.
function(morvel_gzip source output)
  add_custom_command(OUTPUT ${output}
    COMMAND gzip -9nc ${source} > ${output}
    DEPENDS ${source}
    COMMENT "Compressing ${output}"
    VERBATIM)
  get_filename_component(name ${output} NAME)
  string(MAKE_C_IDENTIFIER ${name} name)
  add_custom_target(morvel_gzip_${name} ALL DEPENDS ${output})
endfunction()

# morvel_install_man_page(page component): installs the manual page
# packaging/<page>, compressed, in the section its file name ends with
# (nalvo-rumo-mrvel.6: man6), as part of the component.
function(morvel_install_man_page page component)
  string(REGEX REPLACE "^.*\\." "" section ${page})
  morvel_gzip(${MORVEL_PACKAGING_DIR}/${page} ${MORVEL_PACKAGING_OUT}/${page}.gz)
  install(FILES ${MORVEL_PACKAGING_OUT}/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section}
    COMPONENT ${component})
endfunction()
morvel_gzip(${MORVEL_PACKAGING_DIR}/changelog ${MORVEL_PACKAGING_OUT}/changelog.gz)

# The date of the newest changelog entry: the release date the software
# centres show, and the packages' date where there is no git history.
file(STRINGS ${MORVEL_PACKAGING_DIR}/changelog MORVEL_RELEASE_LINE REGEX "^ -- .*>  " LIMIT_COUNT 1
  ENCODING UTF-8)
string(REGEX REPLACE "^ -- .*>  " "" MORVEL_RELEASE_STAMP "${MORVEL_RELEASE_LINE}")
foreach(field DATE:+%F EPOCH:+%s)
  string(REPLACE ":" ";" field ${field})
  list(GET field 0 name)
  list(GET field 1 format)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C date -u -d "${MORVEL_RELEASE_STAMP}" ${format}
    OUTPUT_VARIABLE MORVEL_RELEASE_${name} OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
  if(failed OR NOT MORVEL_RELEASE_STAMP)
    message(FATAL_ERROR "packaging/changelog: the newest entry's trailer line has no date that date(1) reads")
  endif()
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${MORVEL_PACKAGING_DIR}/changelog)

# The machine-readable copyright file: both licence texts, indented as the
# format wants (a blank line becomes " .").
function(morvel_licence_body file from variable)
  file(STRINGS ${file} lines ENCODING UTF-8)
  set(body)
  set(started FALSE)
  foreach(line IN LISTS lines)
    if(NOT started AND line MATCHES "${from}")
      set(started TRUE)
    endif()
    if(started)
      if(line STREQUAL "")
        string(APPEND body " .\n")
      else()
        string(APPEND body " ${line}\n")
      endif()
    endif()
  endforeach()
  string(REGEX REPLACE "( \\.\n)+$" "" body "${body}")
  string(REGEX REPLACE "\n$" "" body "${body}")
  set(${variable} "${body}" PARENT_SCOPE)
endfunction()
morvel_licence_body(${CMAKE_SOURCE_DIR}/LICENSE "^Permission" MORVEL_EXPAT_TEXT)
morvel_licence_body(${CMAKE_SOURCE_DIR}/assets/ComicNeue-OFL.txt "^This Font Software" MORVEL_OFL_TEXT)
configure_file(${MORVEL_PACKAGING_DIR}/copyright.in ${MORVEL_PACKAGING_OUT}/copyright @ONLY)

# The AppStream metadata, named after the component's identifier: the project's
# address in reverse, with underscores for its hyphens.
set(MORVEL_APPSTREAM_ID org.example.nalvo_rumo_moervel)
set(MORVEL_METAINFO ${MORVEL_PACKAGING_OUT}/${MORVEL_APPSTREAM_ID}.metainfo.xml)
configure_file(${MORVEL_PACKAGING_DIR}/metainfo.xml.in ${MORVEL_METAINFO} @ONLY)

# ---- The demo --------------------------------------------------------------------
if(TARGET nalvo-rumo-mrvel)
  install(TARGETS nalvo-rumo-mrvel RUNTIME DESTINATION ${MORVEL_INSTALL_GAMESDIR} COMPONENT demo)
endif()
morvel_install_man_page(${MORVEL_PACKAGE}.6 demo)
install(FILES ${MORVEL_PACKAGING_DIR}/${MORVEL_PACKAGE}.desktop
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications COMPONENT demo)
install(FILES ${MORVEL_METAINFO} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo COMPONENT demo)
foreach(side ${MORVEL_ICON_SIZES})
  install(FILES ${MORVEL_ICON_DIR}/${side}/${MORVEL_PACKAGE}.png
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/${side}x${side}/apps COMPONENT demo)
endforeach()
install(FILES
  ${MORVEL_PACKAGING_OUT}/copyright
  ${MORVEL_PACKAGING_OUT}/changelog.gz
  ${CMAKE_SOURCE_DIR}/LICENSE
  ${CMAKE_SOURCE_DIR}/assets/ComicNeue-OFL.txt
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${MORVEL_PACKAGE} COMPONENT demo)

# ---- The capture -----------------------------------------------------------------
# It goes beside the demo, whose executable it reads the assets from. Its page is
# in section 6 too: Debian files the pages of the programs in games there. Every
# Debian package carries its own copyright and changelog.
if(TARGET nalvo-rumo-mrvel-capture)
  install(TARGETS nalvo-rumo-mrvel-capture RUNTIME DESTINATION ${MORVEL_INSTALL_GAMESDIR} COMPONENT capture)
  morvel_install_man_page(${MORVEL_CAPTURE_PACKAGE}.6 capture)
  install(FILES
    ${MORVEL_PACKAGING_OUT}/copyright
    ${MORVEL_PACKAGING_OUT}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${MORVEL_CAPTURE_PACKAGE} COMPONENT capture)
endif()

# ---- Packages ------------------------------------------------------------------
set(CPACK_PACKAGE_NAME ${MORVEL_PACKAGE})
set(CPACK_PACKAGE_VENDOR "The Mörvel crew")
set(CPACK_PACKAGE_CONTACT "The Mörvel crew <crew@nalvo-rumo-moervel.example.org>")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://nalvo-rumo-moervel.example.org")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_GENERATOR DEB TGZ)
set(CPACK_PACKAGE_FILE_NAME ${MORVEL_PACKAGE}-${PROJECT_VERSION}-Linux-x86_64)
set(CPACK_STRIP_FILES ON)
# Files and directories as Debian wants them, whatever the builder's umask.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# One .deb for each component; the .tar.gz holds both, as `cmake --install` does.
set(CPACK_COMPONENTS_ALL demo)
if(TARGET nalvo-rumo-mrvel-capture)
  list(APPEND CPACK_COMPONENTS_ALL capture)
endif()
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)

# Reproducible packages: CPack settles SOURCE_DATE_EPOCH first, then each
# package is made again from the tree CPack staged (see both scripts).
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_SOURCE_DIR}/cmake/PackageEpoch.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/PackageRepack.cmake)
set(CPACK_MORVEL_SOURCE_DIR ${CMAKE_SOURCE_DIR})
set(CPACK_MORVEL_RELEASE_EPOCH ${MORVEL_RELEASE_EPOCH})

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Each package's dependencies are computed from its own executable.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The capture's Depends also names the demo at the very same version: it reads
# the assets from the demo's executable, which must be the one it was built with.
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

# The descriptions: the first line is the synopsis, the rest the extended
# description, which CPack indents (an empty line becomes Debian's " ."). No
# summary common to both is set, as CPack would put it above each.
set(CPACK_DEBIAN_DEMO_PACKAGE_NAME ${MORVEL_PACKAGE})
# GLU is opened at run time when it is there: it only words the GL error line.
# aplay -L (alsa-utils) lists the devices that --device takes.
set(CPACK_DEBIAN_DEMO_PACKAGE_SUGGESTS "libglu1-mesa, alsa-utils")
# ALSA's plugins give the device "pulse" (PulseAudio or PipeWire), the one most
# desktops play through.
set(CPACK_DEBIAN_DEMO_PACKAGE_RECOMMENDS "libasound2-plugins")
set(CPACK_DEBIAN_DEMO_DESCRIPTION
  "snack-bar demo: animation and music on an X11 desktop
Nalvo Rumo Mörvel is a real-time audiovisual demo. In a full-screen OpenGL
window it draws a purple cloudy sky, a sun made of a star of snack trays, a
fried snack drifting along in its paper tray, a line of trees, a scrolling
greeting and fading digits, while its own song plays through ALSA.

Press Escape to leave; the demo ends by itself after 95 seconds. Everything
it shows and plays travels inside the executable.

To record the demo's run as a video file, install ${MORVEL_CAPTURE_PACKAGE}.")

set(CPACK_DEBIAN_CAPTURE_PACKAGE_NAME ${MORVEL_CAPTURE_PACKAGE})
set(CPACK_DEBIAN_CAPTURE_DESCRIPTION
  "record the snack-bar demo Nalvo Rumo Mörvel as a video file
${MORVEL_CAPTURE_PACKAGE} records the run of the demo in ${MORVEL_PACKAGE}
frame by frame at an exact rate, offscreen and without an X server or a sound
device, as a video file with the demo's song: H.264 and AAC in .mp4, or
lossless FFV1 and FLAC in .mkv. No frame is lost, however slow the machine.

It draws with OpenGL through EGL on Mesa's surfaceless platform, encodes with
FFmpeg's libraries, and reads the pictures, the font and the song from the
demo's executable.")
include(CPack)
cpack_add_component(demo DISPLAY_NAME "The demo")
cpack_add_component(capture DISPLAY_NAME "The capture program" DEPENDS demo)
