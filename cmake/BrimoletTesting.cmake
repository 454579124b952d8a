# brimolet_add_tests(NAME name SOURCES ... LIBS ... [LABEL label] [TIMEOUT seconds])
# LABEL: "sanitize" (also run in the sanitizer build), "peer" or "e2e" (real
# peers, run one at a time). One label: a list does not survive test discovery.
# TIMEOUT: of each test, for programs whose tests start whole programs.
# One GoogleTest executable; every test becomes a CTest test.
function(brimolet_add_tests)
  cmake_parse_arguments(T "" "NAME;LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT T_SOURCES)
    message(FATAL_ERROR "brimolet_add_tests(${T_NAME}): no SOURCES")
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest)
  target_compile_definitions(${T_NAME} PRIVATE
    BRIMOLET_SOURCE_DIR="${PROJECT_SOURCE_DIR}" BRIMOLET_BINARY_DIR="${CMAKE_BINARY_DIR}")
  # Tests against real peers share servers and are timed: one at a time.
  set(serial FALSE)
  if(T_LABEL STREQUAL "peer" OR T_LABEL STREQUAL "e2e")
    set(serial TRUE)
  endif()
  set(timeout)
  if(T_TIMEOUT)
    set(timeout TIMEOUT ${T_TIMEOUT})
  endif()
  gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 120 DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS "${T_LABEL}" RUN_SERIAL ${serial} ${timeout})
endfunction()
