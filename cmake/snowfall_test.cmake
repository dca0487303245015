# The one place that finds GoogleTest and Google Benchmark; library folders carry no test dependencies.
# A cross build finds no GoogleTest for its target: it builds it from source (the windows preset
# names Debian's copy, /usr/src/googletest). Windows builds have no benchmarks.
set(SNOWFALL_GTEST_SOURCE "" CACHE PATH "Build GoogleTest from this source tree instead of finding it")
if(SNOWFALL_GTEST_SOURCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${SNOWFALL_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # Our warning flags are for our code; GoogleTest's own sources are not held to -Werror.
  foreach(t gtest gtest_main)
    set_property(TARGET ${t} PROPERTY COMPILE_OPTIONS "")
  endforeach()
else()
  find_package(GTest REQUIRED)
endif()
if(NOT WIN32)
  find_package(benchmark REQUIRED)
endif()
include(GoogleTest)
if(WIN32 AND CMAKE_CROSSCOMPILING)
  include(${CMAKE_CURRENT_LIST_DIR}/wine.cmake)
endif()

# snowfall_add_test(name SOURCES a.cpp ... LIBS lib ... [PREFIX p] [PROPERTIES prop value ...])
# Builds a GoogleTest program and registers each of its tests with CTest (the whole program as
# one test under Wine), their names after PREFIX when it is given.
function(snowfall_add_test name)
  cmake_parse_arguments(arg "" "PREFIX" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE ${arg_LIBS} GTest::gtest_main)
  if(COMMAND snowfall_add_wine_test)
    snowfall_add_wine_test(${name} ${arg_PROPERTIES})
  else()
    # Listing the tests at test time keeps sanitizer builds from running binaries while building.
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST TEST_PREFIX "${arg_PREFIX}"
                         PROPERTIES ${arg_PROPERTIES})
  endif()
endfunction()

# snowfall_add_bench(name SOURCES a.cpp ... LIBS lib ...)
# Builds a Google Benchmark program; CTest smoke-runs it with a tiny minimum time.
function(snowfall_add_bench name)
  cmake_parse_arguments(arg "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE ${arg_LIBS} benchmark::benchmark_main)
  add_test(NAME ${name} COMMAND ${name} --benchmark_min_time=0.001)
  set_tests_properties(${name} PROPERTIES LABELS bench)
endfunction()
