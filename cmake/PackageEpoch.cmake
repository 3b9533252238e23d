# Read by CPack before it makes each package: settles SOURCE_DATE_EPOCH, the
# date every file in the packages carries. Uses git when the source tree has
# its history; the fallback is worked out from packaging/changelog at configure time.
if("$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  # The time of the last commit, so that two builds of one commit agree.
  execute_process(COMMAND git -C ${CPACK_MORVEL_SOURCE_DIR} log -1 --format=%ct
    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
  if(NOT failed AND epoch MATCHES "^[0-9]+$")
    set(from "the last commit")
  else()
    # No git history (a source archive): the newest changelog entry's date.
    set(epoch ${CPACK_MORVEL_RELEASE_EPOCH})
    set(from "the newest changelog entry")
  endif()
  set(ENV{SOURCE_DATE_EPOCH} ${epoch})
  message(STATUS "Packages dated ${epoch} (SOURCE_DATE_EPOCH, from ${from})")
endif()
