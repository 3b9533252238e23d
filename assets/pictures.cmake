# The five pictures, drawn at build time by picgen from the parameter files in
# assets/pictures/. One command per picture, so editing one picture's parameters
# redraws only that picture. The outputs are build products, never committed.
if(NOT DEFINED MORVEL_ASSET_FONT)
  include(${CMAKE_CURRENT_LIST_DIR}/font.cmake)
endif()

set(MORVEL_PICTURE_FILES)
foreach(picture background boat boot sun water)
  set(parameters ${CMAKE_SOURCE_DIR}/assets/pictures/${picture}.txt)
  set(output ${MORVEL_ASSET_DIR}/${picture}.bmp)
  set(font_argument)
  if(picture STREQUAL "sun")
    set(font_argument ${MORVEL_ASSET_FONT})  # the caption is set in our font
  endif()
  add_custom_command(OUTPUT ${output}
    COMMAND picgen ${picture} ${parameters} ${output} ${font_argument}
    DEPENDS picgen ${parameters} ${font_argument}
    COMMENT "Drawing ${picture}.bmp"
    VERBATIM)
  list(APPEND MORVEL_PICTURE_FILES ${output})
endforeach()
add_custom_target(morvel_pictures ALL DEPENDS ${MORVEL_PICTURE_FILES})
