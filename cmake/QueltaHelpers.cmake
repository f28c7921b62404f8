# Adds a sub-folder when it holds a CMakeLists.txt.
macro(quelta_add_subdir dir)
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
    add_subdirectory(${dir})
  endif()
endmacro()

# quelta_add_test(<name> SOURCES a.cpp ... LIBS lib ... [GUI])
# One GoogleTest executable; its tests are discovered when CTest runs.
# GUI tests run on Qt's offscreen platform.
function(quelta_add_test name)
  cmake_parse_arguments(T "GUI" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  set(env "QT_QPA_PLATFORM=offscreen;QUELTA_TEST_DATA=${CMAKE_SOURCE_DIR}/tests/data")
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "${env}" TIMEOUT 600)
endfunction()
