# The demo executable itself: its start-up, window, reports and endings under the
# harness, and the resources it carries.
morvel_add_demo_test(NAME demo_e2e_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/demo_test.cpp LABELS e2e TIMEOUT 900)
morvel_add_demo_test(NAME demo_resources_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/demo_resources_test.cpp LABELS unit)
