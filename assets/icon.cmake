# The desktop icon: the sun's star of snack trays, drawn at build time by picgen
# from the sun's parameters as PNGs at the usual icon-theme sizes. Build products,
# never committed; installed under share/icons/hicolor.
set(MORVEL_ICON_SIZES 16 22 24 32 48 64 128 256)
set(MORVEL_ICON_DIR ${MORVEL_ASSET_DIR}/icons)
set(MORVEL_ICON_FILES)
foreach(side ${MORVEL_ICON_SIZES})
  set(output ${MORVEL_ICON_DIR}/${side}/nalvo-rumo-mrvel.png)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${MORVEL_ICON_DIR}/${side}
    COMMAND picgen icon ${CMAKE_SOURCE_DIR}/assets/pictures/sun.txt ${output} ${side}
    DEPENDS picgen ${CMAKE_SOURCE_DIR}/assets/pictures/sun.txt
    COMMENT "Drawing the ${side}x${side} icon"
    VERBATIM)
  list(APPEND MORVEL_ICON_FILES ${output})
endforeach()
add_custom_target(morvel_icons ALL DEPENDS ${MORVEL_ICON_FILES})
