# The demo's song, rendered at build time by songgen from the score in
# assets/song/. The WAV is a build product, never committed.
file(GLOB MORVEL_SONG_SCORE_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/assets/song/*)
add_custom_command(
  OUTPUT ${MORVEL_ASSET_DIR}/song.wav
  COMMAND songgen ${CMAKE_SOURCE_DIR}/assets/song/theme.score ${MORVEL_ASSET_DIR}/song.wav
  DEPENDS songgen ${MORVEL_SONG_SCORE_FILES}
  COMMENT "Rendering the song"
  VERBATIM)
add_custom_target(morvel_song ALL DEPENDS ${MORVEL_ASSET_DIR}/song.wav)
