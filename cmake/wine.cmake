# Running the Windows build's programs under Wine (wine64) on this machine: CTest runs each
# test program through build/.../wine-run, which uses one Wine prefix in the build folder,
# made afresh once per test run by the wine_prefix fixture.
find_program(SNOWFALL_WINE64 wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH REQUIRED)
find_program(SNOWFALL_WINESERVER NAMES wineserver64 wineserver PATHS /usr/lib/wine
             NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(SNOWFALL_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
set(SNOWFALL_WINE_RUN ${CMAKE_BINARY_DIR}/wine-run)
configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.sh.in ${SNOWFALL_WINE_RUN}
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                WORLD_READ WORLD_EXECUTE
               @ONLY)
# add_test runs a target of this build through it.
set(CMAKE_CROSSCOMPILING_EMULATOR ${SNOWFALL_WINE_RUN})

# wineboot -i takes about ten seconds; every Wine test needs the prefix, and shares it.
add_test(NAME wine_prefix COMMAND ${SNOWFALL_WINE_RUN} --new-prefix)
add_test(NAME wine_stop COMMAND ${SNOWFALL_WINE_RUN} --stop)
set_tests_properties(wine_prefix PROPERTIES FIXTURES_SETUP wine LABELS wine TIMEOUT 300)
set_tests_properties(wine_stop PROPERTIES FIXTURES_CLEANUP wine LABELS wine)

# snowfall_add_wine_test(name [prop value ...]): a test program of this build, run whole under
# Wine as one CTest test. Wine starts each process slowly, so listing its tests one by one (a
# process for each) would cost far more than the tests themselves.
function(snowfall_add_wine_test name)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine LABELS wine ${ARGN})
endfunction()
