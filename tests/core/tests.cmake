morvel_add_test(NAME shared_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/uShared_test.cpp LABELS unit)
morvel_add_test(NAME files_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/uFiles_test.cpp LABELS unit)
morvel_add_test(NAME memory_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/uMemory_test.cpp LABELS unit)
morvel_add_test(NAME display_test LABELS display
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/uGLX_test.cpp
          ${CMAKE_SOURCE_DIR}/tests/support/TestX.cpp ${CMAKE_SOURCE_DIR}/tests/support/TestProcess.cpp)
morvel_add_test(NAME entry_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/uEntry_test.cpp LABELS unit)
morvel_add_test(NAME registry_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/uTextureRegistry_test.cpp LABELS unit)
morvel_add_test(NAME window_identity_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/uWindowIdentity_test.cpp LABELS unit)
morvel_add_test(NAME pacing_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/uPacing_test.cpp LABELS unit)
morvel_add_test(NAME window_events_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/uWindowEvents_test.cpp LABELS unit)
morvel_add_test(NAME scene_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/uScene_test.cpp LABELS unit)
morvel_add_test(NAME controller_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/uMorvel_test.cpp LABELS unit)
morvel_add_test(NAME controller_display_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/uMorvel_display_test.cpp LABELS display)
morvel_add_test(NAME interrupt_cleanup_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/uInterruptCleanup_test.cpp LABELS unit)
morvel_add_test(NAME process_start_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/uProcessStart_test.cpp LABELS unit)
# Each folder of src/ includes only what its programs may link (read from the
# includes themselves: a header that links nothing shows in no NEEDED list).
morvel_test_wanted(wanted unit)
if(wanted)
  add_test(NAME folders_include_test COMMAND ${CMAKE_CURRENT_LIST_DIR}/folders_include_test.sh ${CMAKE_SOURCE_DIR})
  set_tests_properties(folders_include_test PROPERTIES LABELS unit)
endif()
