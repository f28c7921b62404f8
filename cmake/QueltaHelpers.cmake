# Adds a sub-folder when it holds a CMakeLists.txt.
macro(quelta_add_subdir dir)
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
    add_subdirectory(${dir})
  endif()
endmacro()

# quelta_add_test(<name> SOURCES a.cpp ... LIBS lib ... [GUI] [TIMEOUT seconds])
# One GoogleTest executable; its tests are discovered when CTest runs.
# GUI tests run on Qt's offscreen platform. Each test case has TIMEOUT
# seconds (240 unless given: the slowest case of the usual suites takes
# under 15 s optimised), so that a case that hangs fails under its own name.
function(quelta_add_test name)
  cmake_parse_arguments(T "GUI" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 240)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  set(env "QT_QPA_PLATFORM=offscreen;QUELTA_TEST_DATA=${CMAKE_SOURCE_DIR}/tests/data")
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "${env}" TIMEOUT ${T_TIMEOUT})
endfunction()
