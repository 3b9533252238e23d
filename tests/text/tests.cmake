# Tests of the font atlas, the greeting text and the two text renderers. The layout,
# colour and schedule logic runs without X; the atlas upload and the pixels need
# the harness's X server with GLX.
morvel_add_test(NAME font_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/uFont_test.cpp LABELS unit)
morvel_add_test(NAME greeting_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/uGreeting_test.cpp LABELS unit)
morvel_add_test(NAME text_renderers_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/uTextRenderers_test.cpp LABELS unit)
morvel_add_test(NAME text_display_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/uText_display_test.cpp LABELS display
  LIBS PkgConfig::MORVEL_FREETYPE TIMEOUT 600)
morvel_add_test(NAME glyph_set_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/uGlyphSet_test.cpp LABELS unit)
