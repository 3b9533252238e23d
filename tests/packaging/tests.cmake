# The one copyright and the one changelog are the packages' (debian/): the licence
# texts in debian/copyright are those of LICENSE and the font's licence, and the
# newest changelog entry names the version the programs print.
add_test(NAME copyright_and_changelog_test COMMAND ${CMAKE_CURRENT_LIST_DIR}/copyright_and_changelog_test.sh
  ${CMAKE_SOURCE_DIR} ${PROJECT_VERSION})
set_tests_properties(copyright_and_changelog_test PROPERTIES LABELS unit)
