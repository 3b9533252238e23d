# What `cmake --install` puts where. The Debian packages (debian/, made with
# dpkg-buildpackage) install the same files, split between them by
# debian/*.install.
#
# The executables go to <prefix>/games (/usr/games in the packages,
# /usr/local/games by default): Debian files demos with the games, and both
# directories are on its users' PATH. The rest follows the usual layout:
# share/man/man6 (section 6: games and demos), share/applications,
# share/metainfo, share/icons/hicolor/<N>x<N>/apps and share/doc/<package>.
#
# Everything installed belongs to one of two components, one package each: demo
# (the demo and all that shows it on the desktop, nalvo-rumo-mrvel) and capture
# (the capture program and its page, nalvo-rumo-mrvel-capture), so that the demo
# installs without FFmpeg and EGL, which only the capture needs.
include(GNUInstallDirs)

set(MORVEL_PACKAGE nalvo-rumo-mrvel)
set(MORVEL_CAPTURE_PACKAGE ${MORVEL_PACKAGE}-capture)
set(MORVEL_INSTALL_GAMESDIR games CACHE STRING "Where the executable goes, under the prefix")
# The packages' debhelper installs the copyright and the changelog itself.
option(MORVEL_INSTALL_DOCS "Install the copyright, the changelog and the licences into share/doc" ON)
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

# The one changelog is the packages' (debian/changelog): its newest entry's date
# is the release date that the software centres show, read by dpkg's own parser.
set(MORVEL_CHANGELOG ${CMAKE_SOURCE_DIR}/debian/changelog)
execute_process(COMMAND dpkg-parsechangelog -l ${MORVEL_CHANGELOG} -S Timestamp
  OUTPUT_VARIABLE MORVEL_RELEASE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
if(failed OR NOT MORVEL_RELEASE_EPOCH MATCHES "^[0-9]+$")
  message(FATAL_ERROR "debian/changelog: dpkg-parsechangelog (package dpkg-dev) gives no date of the newest entry")
endif()
execute_process(COMMAND date -u -d @${MORVEL_RELEASE_EPOCH} +%F
  OUTPUT_VARIABLE MORVEL_RELEASE_DATE OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${MORVEL_CHANGELOG})
if(MORVEL_INSTALL_DOCS)
  morvel_gzip(${MORVEL_CHANGELOG} ${MORVEL_PACKAGING_OUT}/changelog.gz)
endif()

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
if(MORVEL_INSTALL_DOCS)
  install(FILES
    ${CMAKE_SOURCE_DIR}/debian/copyright
    ${MORVEL_PACKAGING_OUT}/changelog.gz
    ${CMAKE_SOURCE_DIR}/LICENSE
    ${CMAKE_SOURCE_DIR}/assets/ComicNeue-OFL.txt
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${MORVEL_PACKAGE} COMPONENT demo)
endif()

# ---- The capture -----------------------------------------------------------------
# It goes beside the demo, whose executable it reads the assets from. Its page is
# in section 6 too: Debian files the pages of the programs in games there. Every
# Debian package carries its own copyright and changelog.
if(TARGET nalvo-rumo-mrvel-capture)
  install(TARGETS nalvo-rumo-mrvel-capture RUNTIME DESTINATION ${MORVEL_INSTALL_GAMESDIR} COMPONENT capture)
  morvel_install_man_page(${MORVEL_CAPTURE_PACKAGE}.6 capture)
  if(MORVEL_INSTALL_DOCS)
    install(FILES
      ${CMAKE_SOURCE_DIR}/debian/copyright
      ${MORVEL_PACKAGING_OUT}/changelog.gz
      DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${MORVEL_CAPTURE_PACKAGE} COMPONENT capture)
  endif()
endif()
