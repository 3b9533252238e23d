morvel_add_test(NAME renderers_motion_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/uMotion_test.cpp LABELS unit)
morvel_add_test(NAME renderers_display_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/uRenderers_test.cpp LABELS display)
# The demo's frames against frames drawn the plain way (whole quads, full uploads),
# with the demo's own resources embedded.
morvel_add_test(NAME picture_equality_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/uPictureEquality_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/TestReferenceFrame.cpp
  LABELS display TIMEOUT 600)
morvel_embed_resources(picture_equality_test ${MORVEL_DEMO_RESOURCES})
add_dependencies(picture_equality_test morvel_pictures morvel_song)
morvel_add_test(NAME layer_cut_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/uLayerCut_test.cpp LABELS unit)
