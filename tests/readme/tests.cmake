# The README and the docs/ pages followed from top to bottom on a clean copy of
# the sources: builds and installs as they say, in a mount namespace of its own,
# so it takes a while and needs root.
morvel_test_wanted(wanted readme)
if(wanted)
  add_test(NAME readme_check COMMAND ${CMAKE_CURRENT_LIST_DIR}/readme_check.sh ${CMAKE_SOURCE_DIR})
  set_tests_properties(readme_check PROPERTIES LABELS readme TIMEOUT 3600 SKIP_RETURN_CODE 77
    RESOURCE_LOCK morvel_sound_sink)
endif()
