# Tests of the capture program: its units on their own (command line, writer,
# progress, signals) and the program end to end. They exist only when the build
# makes the capture (MORVEL_BUILD_CAPTURE).
if(TARGET morvel_capture)
  morvel_add_test(NAME capture_options_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/uCaptureOptions_test.cpp
                  LABELS unit LIBS morvel_capture)
endif()
