# brimolet_add_tests(NAME name SOURCES ... LIBS ... [LABELS ...] [QT_MAIN])
# One GoogleTest executable; every test becomes a CTest test.
function(brimolet_add_tests)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT T_SOURCES)
    return()
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest)
  target_compile_definitions(${T_NAME} PRIVATE
    BRIMOLET_SOURCE_DIR="${PROJECT_SOURCE_DIR}" BRIMOLET_BINARY_DIR="${CMAKE_BINARY_DIR}")
  gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 120 DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS "${T_LABELS}")
endfunction()
