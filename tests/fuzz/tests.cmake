# The committed fuzz corpus, replayed through each fuzz target's entry point in the
# regular build, so no libFuzzer or clang is needed.
set(fuzz_targets resources bmp wav)
if(TARGET morvel_capture)
  list(APPEND fuzz_targets part)
endif()
foreach(target ${fuzz_targets})
  morvel_add_test(NAME fuzz_replay_${target} LABELS unit
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/FuzzReplay_test.cpp ${CMAKE_SOURCE_DIR}/fuzz/fuzz_${target}.cpp)
  if(target STREQUAL "part")
    target_link_libraries(fuzz_replay_${target} PRIVATE morvel_capture)
  endif()
  target_include_directories(fuzz_replay_${target} PRIVATE ${CMAKE_SOURCE_DIR}/fuzz)
  set(extra "")
  if(target STREQUAL "resources")
    # The reader also reads a real executable with a resource section: this test
    # program, which carries the fuzzer's three seed resources.
    set(fixtures ${CMAKE_SOURCE_DIR}/tests/resources/fixtures)
    morvel_embed_resources(fuzz_replay_resources
      apple ${fixtures}/apple.bin CHERRY_7 ${fixtures}/cherry.bin BANANA ${fixtures}/banana.bin)
    set(extra /proc/self/exe)
  endif()
  target_compile_definitions(fuzz_replay_${target} PRIVATE
    MORVEL_FUZZ_CORPUS="${CMAKE_SOURCE_DIR}/fuzz/corpus/${target}" MORVEL_FUZZ_EXTRA="${extra}")
endforeach()
