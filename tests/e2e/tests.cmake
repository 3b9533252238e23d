# The demo executable itself: its start-up, window, reports and endings under the
# harness, and the resources it carries.
morvel_require_program(/usr/bin/Xvfb xvfb e2e)
morvel_require_program(/usr/bin/parec pulseaudio-utils e2e)
morvel_require_program(/usr/bin/wmctrl wmctrl e2e)
morvel_add_demo_test(NAME demo_e2e_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/demo_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/TestMonitorRecorder.cpp ${CMAKE_SOURCE_DIR}/tests/support/TestSoundServer.cpp
  LABELS e2e TIMEOUT 900)
morvel_add_demo_test(NAME demo_resources_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/demo_resources_test.cpp LABELS unit)

# GLU is opened at run time: the demo must not list it as a needed library.
morvel_test_wanted(wanted unit)
if(TARGET nalvo-rumo-mrvel AND wanted)
  add_test(NAME demo_needs_no_glu COMMAND ${CMAKE_CURRENT_LIST_DIR}/needs_no_glu.sh $<TARGET_FILE:nalvo-rumo-mrvel>)
  set_tests_properties(demo_needs_no_glu PROPERTIES LABELS unit)
endif()

# Where the start-up files go: copies started at once, a killed run's leftover, and
# an installed tree (cmake --install of this build) watched with inotifywait.
morvel_require_program(/usr/bin/inotifywait inotify-tools e2e)
morvel_require_program(/usr/bin/pactl pulseaudio-utils e2e)
morvel_add_demo_test(NAME demo_startup_files_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/demo_startup_files_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/TestMonitorRecorder.cpp LABELS e2e TIMEOUT 600)
target_compile_definitions(demo_startup_files_test PRIVATE MORVEL_CMAKE_COMMAND="${CMAKE_COMMAND}")
# Everything `cmake --install` copies must be built first.
foreach(installed nalvo-rumo-mrvel-capture morvel_icons morvel_gzip_changelog_gz morvel_gzip_nalvo_rumo_mrvel_6_gz
    morvel_gzip_nalvo_rumo_mrvel_capture_6_gz)
  if(TARGET ${installed})
    add_dependencies(demo_startup_files_test ${installed})
  endif()
endforeach()
if(TARGET nalvo-rumo-mrvel-capture)
  target_compile_definitions(demo_startup_files_test PRIVATE MORVEL_INSTALLS_CAPTURE=1)
endif()
