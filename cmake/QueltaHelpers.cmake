# Adds a sub-folder when it holds a CMakeLists.txt.
macro(quelta_add_subdir dir)
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
    add_subdirectory(${dir})
  endif()
endmacro()

# quelta_add_test(<name> SOURCES a.cpp ... LIBS lib ... [GUI] [TIMEOUT seconds])
# One GoogleTest executable; its tests are discovered when CTest runs.
# GUI tests run on Qt's offscreen platform. Each test case has TIMEOUT
# seconds, so that a case that hangs fails under its own name instead of
# holding up the test command: 300 unless given. The slowest cases of the
# usual suites take about 60 s with the sanitizers on a busy 8-core machine;
# suites with cases far slower than that give a TIMEOUT of their own.
function(quelta_add_test name)
  cmake_parse_arguments(T "GUI" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  # One environment entry only: the discovery passes its properties on as a
  # flat list, in which a second entry would swallow the properties behind
  # it (the time limit among them).
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen TIMEOUT ${T_TIMEOUT})
endfunction()
