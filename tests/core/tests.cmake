morvel_add_test(NAME shared_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/uShared_test.cpp LABELS unit)
morvel_add_test(NAME display_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/uGLX_test.cpp LABELS display)
morvel_add_test(NAME controller_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/uMorvel_test.cpp LABELS unit)
morvel_add_test(NAME controller_display_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/uMorvel_display_test.cpp LABELS display)
