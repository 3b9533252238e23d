morvel_add_test(NAME bmp_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/uBMP_test.cpp LABELS display)
