morvel_add_test(NAME renderers_motion_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/uMotion_test.cpp LABELS unit)
morvel_add_test(NAME renderers_display_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/uRenderers_test.cpp LABELS display)
