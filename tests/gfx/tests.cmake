morvel_add_test(NAME bmp_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/uBMP_test.cpp LABELS display)
# The header reading alone: pure, no display.
morvel_add_test(NAME bmp_header_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/uBMPHeader_test.cpp LABELS unit)
