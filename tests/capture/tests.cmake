# Tests of the capture program: its units on their own (command line, writer,
# progress, signals, the loaders' lines) and the program end to end. They exist
# only when the build makes the capture (MORVEL_BUILD_CAPTURE).
if(TARGET morvel_capture)
  # Only the capture links FFmpeg and EGL; the demo starts without them. The
  # capture links the scene library, EGL, OpenGL and FFmpeg only: it starts on
  # a machine with no X11, GLX or ALSA libraries.
  morvel_test_wanted(wanted unit)
  if(wanted AND TARGET nalvo-rumo-mrvel-capture)
    add_test(NAME demo_needs_no_ffmpeg COMMAND ${CMAKE_CURRENT_LIST_DIR}/demo_needs_no_ffmpeg.sh
             $<TARGET_FILE:nalvo-rumo-mrvel> $<TARGET_FILE:nalvo-rumo-mrvel-capture>)
    add_test(NAME capture_needs_no_desktop COMMAND ${CMAKE_CURRENT_LIST_DIR}/capture_needs_no_desktop.sh
             $<TARGET_FILE:nalvo-rumo-mrvel-capture> $<TARGET_FILE:nalvo-rumo-mrvel>)
    set_tests_properties(demo_needs_no_ffmpeg capture_needs_no_desktop PROPERTIES LABELS unit)
  elseif(wanted)
    add_test(NAME demo_needs_no_ffmpeg COMMAND ${CMAKE_CURRENT_LIST_DIR}/demo_needs_no_ffmpeg.sh
             $<TARGET_FILE:nalvo-rumo-mrvel>)
    set_tests_properties(demo_needs_no_ffmpeg PROPERTIES LABELS unit)
  endif()
  morvel_add_test(NAME capture_options_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/uCaptureOptions_test.cpp
                  LABELS unit LIBS morvel_capture)
  morvel_add_test(NAME capture_part_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/uCapturePart_test.cpp
                  LABELS unit LIBS morvel_capture)
  morvel_add_test(NAME capture_progress_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/uCaptureProgress_test.cpp
                  LABELS unit LIBS morvel_capture)
  morvel_add_test(NAME stop_signals_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/uStopSignals_test.cpp
                  LABELS unit LIBS morvel_capture)
  morvel_add_test(NAME frame_queue_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/uFrameQueue_test.cpp
                  LABELS unit LIBS morvel_capture)
  morvel_add_test(NAME capture_worker_pipe_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/uWorkerPipe_test.cpp
                  LABELS unit LIBS morvel_capture)
  morvel_add_test(NAME loading_log_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/uLoadingLog_test.cpp
                  LABELS unit LIBS morvel_capture)
  # The writer's files are read back with FFmpeg's libraries and the ffmpeg program.
  morvel_require_program(/usr/bin/ffmpeg ffmpeg unit)
  morvel_add_test(NAME video_writer_test LABELS unit LIBS morvel_capture
                  SOURCES ${CMAKE_CURRENT_LIST_DIR}/uVideoWriter_test.cpp ${CMAKE_CURRENT_LIST_DIR}/TestVideo.cpp)
  morvel_add_test(NAME still_writer_test LABELS unit LIBS morvel_capture
                  SOURCES ${CMAKE_CURRENT_LIST_DIR}/uStillWriter_test.cpp ${CMAKE_CURRENT_LIST_DIR}/TestVideo.cpp)
  morvel_add_test(NAME output_file_test LABELS unit LIBS morvel_capture
                  SOURCES ${CMAKE_CURRENT_LIST_DIR}/uOutputFile_test.cpp)

  # Offscreen: EGL's surfaceless platform and Mesa, no X server (the tests unset
  # DISPLAY). The scene's test reads the assets from the demo's executable.
  morvel_add_test(NAME capture_offscreen_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/uOffscreen_test.cpp
                  LABELS offscreen LIBS morvel_capture)
  morvel_add_test(NAME capture_scene_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/uCaptureScene_test.cpp
                  LABELS offscreen LIBS morvel_capture)
  target_compile_definitions(capture_scene_test PRIVATE MORVEL_DEMO_PATH="$<TARGET_FILE:nalvo-rumo-mrvel>")
  add_dependencies(capture_scene_test nalvo-rumo-mrvel)

  # The program end to end, its videos looked at with FFmpeg's own tools.
  if(TARGET nalvo-rumo-mrvel-capture)
    morvel_require_program(/usr/bin/ffmpeg ffmpeg offscreen)
    morvel_require_program(/usr/bin/ffprobe ffmpeg offscreen)
    morvel_add_demo_test(NAME capture_video_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/capture_video_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/TestVideo.cpp ${CMAKE_SOURCE_DIR}/tests/support/TestReferenceFrame.cpp
      LABELS offscreen TIMEOUT 900)
    target_link_libraries(capture_video_test PRIVATE morvel_capture)
    target_compile_definitions(capture_video_test PRIVATE
      MORVEL_CAPTURE_PATH="$<TARGET_FILE:nalvo-rumo-mrvel-capture>")
    add_dependencies(capture_video_test nalvo-rumo-mrvel-capture)
  endif()

  # The parts of a capture and their join against the whole capture, and the
  # joins refused.
  if(TARGET nalvo-rumo-mrvel-capture)
    morvel_add_demo_test(NAME capture_join_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/capture_join_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/TestVideo.cpp LABELS offscreen TIMEOUT 900)
    target_link_libraries(capture_join_test PRIVATE morvel_capture)
    target_compile_definitions(capture_join_test PRIVATE
      MORVEL_CAPTURE_PATH="$<TARGET_FILE:nalvo-rumo-mrvel-capture>")
    add_dependencies(capture_join_test nalvo-rumo-mrvel-capture)
  endif()

  # The same bytes on any number of workers and cores, and a worker's failure.
  if(TARGET nalvo-rumo-mrvel-capture)
    morvel_require_program(/usr/bin/taskset util-linux offscreen)
    morvel_add_demo_test(NAME capture_jobs_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/capture_jobs_test.cpp
      LABELS offscreen TIMEOUT 900)
    target_link_libraries(capture_jobs_test PRIVATE morvel_capture)
    target_compile_definitions(capture_jobs_test PRIVATE
      MORVEL_CAPTURE_PATH="$<TARGET_FILE:nalvo-rumo-mrvel-capture>")
    add_dependencies(capture_jobs_test nalvo-rumo-mrvel-capture)
  endif()

  # The program under each failure: its exit status and one line, and neither a
  # partial OUTPUT nor a temporary file left.
  if(TARGET nalvo-rumo-mrvel-capture)
    morvel_add_demo_test(NAME capture_faults_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/capture_faults_test.cpp
      LABELS offscreen TIMEOUT 900)
    target_link_libraries(capture_faults_test PRIVATE morvel_capture)
    target_compile_definitions(capture_faults_test PRIVATE
      MORVEL_CAPTURE_PATH="$<TARGET_FILE:nalvo-rumo-mrvel-capture>")
    add_dependencies(capture_faults_test nalvo-rumo-mrvel-capture)
  endif()
endif()
