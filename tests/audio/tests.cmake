# Tests of the song loader and the playback thread. The write loop and the device
# set-up on ALSA's "null" device run without a sound server; the recordings
# through the "pulse" device need the harness.
morvel_add_test(NAME wav_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/uWAV_test.cpp LABELS unit)
morvel_add_test(NAME alsa_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/uALSA_test.cpp LABELS unit)
morvel_add_test(NAME alsa_device_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/uALSA_device_test.cpp
                ${CMAKE_SOURCE_DIR}/tests/support/TestMonitorRecorder.cpp LABELS audio TIMEOUT 120)
target_include_directories(alsa_device_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
