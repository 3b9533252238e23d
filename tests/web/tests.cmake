# The page that plays the demo in a browser (built with MORVEL_BUILD_WEB), in
# Debian's headless Chromium: built offline and alike anywhere, within its size
# budget; its behaviour and its sound; its picture against the capture's stills.
# Label web: they test the page's code and Chromium, none of ours built natively
# under a sanitizer, so the sanitizer builds leave them out.
morvel_test_wanted(wanted web)
if(MORVEL_BUILD_WEB AND wanted)
  set(web_python /usr/bin/python3)
  add_test(NAME web_build_test
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/web_build_test.sh ${CMAKE_BINARY_DIR}/web ${MORVEL_WEB_BUILD_SCRIPT})
  add_test(NAME web_page_test
    COMMAND ${web_python} ${CMAKE_CURRENT_LIST_DIR}/web_page_test.py ${CMAKE_BINARY_DIR}/web
      ${MORVEL_ASSET_DIR}/song.wav ${CMAKE_BINARY_DIR}/web-checks)
  set_tests_properties(web_build_test web_page_test PROPERTIES LABELS web TIMEOUT 300 SKIP_RETURN_CODE 77)
  # Chromium plays the song into the harness's sound sink, which the sound tests record.
  set_tests_properties(web_page_test PROPERTIES RESOURCE_LOCK morvel_sound_sink)
  if(TARGET nalvo-rumo-mrvel-capture)
    add_test(NAME web_picture_test
      COMMAND ${web_python} ${CMAKE_CURRENT_LIST_DIR}/web_picture_test.py ${CMAKE_BINARY_DIR}/web
        $<TARGET_FILE:nalvo-rumo-mrvel-capture> ${CMAKE_BINARY_DIR}/web-checks)
    set_tests_properties(web_picture_test PROPERTIES LABELS web TIMEOUT 300)
  endif()
endif()
