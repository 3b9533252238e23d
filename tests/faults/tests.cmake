# Faults end to end: the real demo, copied to a private directory, under broken
# environments and damaged copies of itself; each case with its exact outcome.
morvel_require_program(/usr/bin/Xvfb xvfb e2e)
morvel_add_demo_test(NAME faults_e2e_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/faults_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/TestSoundServer.cpp LABELS e2e TIMEOUT 1500)
