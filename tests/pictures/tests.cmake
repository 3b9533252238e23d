# The generated pictures and the desktop icon (format and content facts,
# determinism, generator errors) and the committed font.
pkg_check_modules(MORVEL_TEST_CAIRO REQUIRED IMPORTED_TARGET cairo)
morvel_add_test(NAME pictures_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/pictures_test.cpp
  LABELS unit TIMEOUT 300 LIBS PkgConfig::MORVEL_TEST_CAIRO)
target_compile_definitions(pictures_test PRIVATE
  MORVEL_PICGEN="$<TARGET_FILE:picgen>" MORVEL_FONT_FILE="${MORVEL_ASSET_FONT}")
add_dependencies(pictures_test picgen morvel_pictures morvel_icons)

morvel_add_test(NAME font_asset_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/font_test.cpp LABELS unit)
target_compile_definitions(font_asset_test PRIVATE MORVEL_FONT_FILE="${MORVEL_ASSET_FONT}")
