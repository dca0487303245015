# The one place that finds GoogleTest and Google Benchmark; library folders carry no test dependencies.
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
include(GoogleTest)

# snowfall_add_test(name SOURCES a.cpp ... LIBS lib ... [PROPERTIES prop value ...])
# Builds a GoogleTest program and registers each of its tests with CTest.
function(snowfall_add_test name)
  cmake_parse_arguments(arg "" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE ${arg_LIBS} GTest::gtest_main)
  # Listing the tests at test time keeps sanitizer builds from running binaries while building.
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES ${arg_PROPERTIES})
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
