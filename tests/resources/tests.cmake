# The resource section: the generator's layout, the reader and its checks, the streams.
set(MORVEL_RES_FIXTURES ${CMAKE_CURRENT_LIST_DIR}/fixtures)

# A tiny executable with three resources, listed out of order; apple.bin has an
# odd length, so the block after it needs padding.
add_executable(resources_fixture ${CMAKE_CURRENT_LIST_DIR}/resources_fixture.cpp)
target_link_libraries(resources_fixture PRIVATE morvel_scene)
morvel_embed_resources(resources_fixture
  apple ${MORVEL_RES_FIXTURES}/apple.bin
  CHERRY_7 ${MORVEL_RES_FIXTURES}/cherry.bin
  BANANA ${MORVEL_RES_FIXTURES}/banana.bin)

morvel_add_test(NAME resources_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/uResources_test.cpp LABELS unit)
# The test program carries the same resources (in yet another order) to read itself.
morvel_embed_resources(resources_test
  CHERRY_7 ${MORVEL_RES_FIXTURES}/cherry.bin
  BANANA ${MORVEL_RES_FIXTURES}/banana.bin
  apple ${MORVEL_RES_FIXTURES}/apple.bin)
add_dependencies(resources_test resources_fixture rsrcgen)
target_compile_definitions(resources_test PRIVATE
  MORVEL_RES_FIXTURE="$<TARGET_FILE:resources_fixture>"
  MORVEL_RES_FIXTURES="${MORVEL_RES_FIXTURES}"
  MORVEL_RSRCGEN="$<TARGET_FILE:rsrcgen>")
