if(TARGET nalvo-rumo-mrvel)
  morvel_add_test(NAME demo_e2e_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/demo_test.cpp ${CMAKE_SOURCE_DIR}/tests/support/TestProcess.cpp
            ${CMAKE_SOURCE_DIR}/tests/support/TestX.cpp
    LABELS e2e TIMEOUT 900)
  target_include_directories(demo_e2e_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
  target_compile_definitions(demo_e2e_test PRIVATE MORVEL_DEMO_PATH="$<TARGET_FILE:nalvo-rumo-mrvel>")
  add_dependencies(demo_e2e_test nalvo-rumo-mrvel)
endif()

if(TARGET nalvo-rumo-mrvel)
  morvel_add_test(NAME demo_resources_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/demo_resources_test.cpp LABELS unit)
  target_compile_definitions(demo_resources_test PRIVATE
    MORVEL_DEMO_PATH="$<TARGET_FILE:nalvo-rumo-mrvel>" MORVEL_ASSET_FONT="${MORVEL_ASSET_FONT}")
  add_dependencies(demo_resources_test nalvo-rumo-mrvel)
endif()
