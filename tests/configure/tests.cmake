# A second configure of an unchanged tree leaves the build with nothing to do: it
# is configured twice in a scratch directory with this build's options.
add_test(NAME second_configure_test COMMAND ${CMAKE_CURRENT_LIST_DIR}/second_configure_test.sh
  ${CMAKE_SOURCE_DIR} ${CMAKE_COMMAND}
  -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE} -DMORVEL_BUILD_TESTS=ON -DMORVEL_BUILD_CAPTURE=${MORVEL_BUILD_CAPTURE}
  -DMORVEL_BUILD_WEB=${MORVEL_BUILD_WEB} "-DMORVEL_TEST_LABELS=${MORVEL_TEST_LABELS}"
  "-DMORVEL_TEST_AREAS=${MORVEL_TEST_AREAS}")
set_tests_properties(second_configure_test PROPERTIES LABELS unit TIMEOUT 300)
