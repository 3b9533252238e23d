# Faults end to end: the real demo, copied to a private directory, under broken
# environments and damaged copies of itself; each case with its exact outcome.
if(TARGET nalvo-rumo-mrvel)
  morvel_add_test(NAME faults_e2e_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/faults_test.cpp ${CMAKE_SOURCE_DIR}/tests/support/TestProcess.cpp
            ${CMAKE_SOURCE_DIR}/tests/support/TestX.cpp
    LABELS e2e TIMEOUT 1500)
  target_include_directories(faults_e2e_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
  target_compile_definitions(faults_e2e_test PRIVATE MORVEL_DEMO_PATH="$<TARGET_FILE:nalvo-rumo-mrvel>")
  add_dependencies(faults_e2e_test nalvo-rumo-mrvel)
endif()
