# The song: the built WAV checked by a reader of its own, and the score reader
# and synthesizer behind it.
morvel_add_test(NAME song_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/song_test.cpp LABELS unit)
target_compile_definitions(song_test PRIVATE
  SONGGEN_PATH="$<TARGET_FILE:songgen>"
  SONG_SCORE_PATH="${CMAKE_SOURCE_DIR}/assets/song/theme.score")
add_dependencies(song_test morvel_song)

morvel_add_test(NAME songgen_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/songgen_test.cpp
  LABELS unit LIBS songgen_core)
