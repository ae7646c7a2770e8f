# Test build: Google Test from Debian's source, one executable per tests/*_test.cpp, all run
# under Wine through tests/wine-run.sh (the only place that knows about Wine).

set(OPENER_GTEST_SOURCE_DIR "/usr/src/googletest" CACHE PATH "Google Test source tree")
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(${OPENER_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

enable_testing()

get_filename_component(OPENER_REPO_DIR "${CMAKE_CURRENT_SOURCE_DIR}/.." ABSOLUTE)
set(OPENER_DOUBLES_DIR "${OPENER_REPO_DIR}/tools/opener-doubles")
set(OPENER_WINE_RUN "${CMAKE_CURRENT_SOURCE_DIR}/tests/wine-run.sh")
set(OPENER_WINE_STATE_DIR "${CMAKE_BINARY_DIR}/wine-run")
set(OPENER_TEST_RUN_DIR "${CMAKE_BINARY_DIR}/test-run")
set(OPENER_SIGNING_DIR "${CMAKE_BINARY_DIR}/test-signing")
set(OPENER_TEST_TIMEOUT 600 CACHE STRING "CTest time-out of one test executable, in seconds")
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/tests/support/opener_test_config.h.in
               ${OPENER_GENERATED_DIR}/opener_test_config.h @ONLY)

# Linked into every test executable: normal C runtime, exceptions allowed (Google Test).
set(OPENER_TEST_LINK_OPTIONS -static -static-libgcc -static-libstdc++)
file(GLOB OPENER_TEST_SUPPORT_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/support/*.cpp)
add_library(opener_test_support STATIC ${OPENER_TEST_SUPPORT_SOURCES})
target_include_directories(opener_test_support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/tests)
target_compile_options(opener_test_support PRIVATE -Wall -Wextra -Werror)
target_link_libraries(opener_test_support PUBLIC opener_lib gtest ws2_32)

# Fixtures shared by all test executables: the Wine prefix with its X display, and the
# code-signing CA with its leaf certificates.
add_test(NAME opener_wine_setup COMMAND ${OPENER_WINE_RUN} ${OPENER_WINE_STATE_DIR} setup ${OPENER_TEST_RUN_DIR})
add_test(NAME opener_wine_cleanup COMMAND ${OPENER_WINE_RUN} ${OPENER_WINE_STATE_DIR} cleanup)
set_tests_properties(opener_wine_setup PROPERTIES FIXTURES_SETUP opener_wine TIMEOUT 600)
set_tests_properties(opener_wine_cleanup PROPERTIES FIXTURES_CLEANUP opener_wine TIMEOUT 60)
add_test(NAME opener_signing_setup
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tests/support/make-signing-fixtures.sh
                 ${OPENER_SIGNING_DIR} "${OPENER_SIGNER_NAME}")
set_tests_properties(opener_signing_setup PROPERTIES FIXTURES_SETUP opener_signing TIMEOUT 120)

# opener_add_test(name source...): one Google Test executable run under Wine.
function(opener_add_test name)
  add_executable(${name} ${ARGN} ${OPENER_RC_SOURCES})
  target_link_libraries(${name} PRIVATE opener_test_support opener_lib gtest_main)
  target_link_options(${name} PRIVATE ${OPENER_TEST_LINK_OPTIONS})
  add_test(NAME ${name} COMMAND ${OPENER_WINE_RUN} ${OPENER_WINE_STATE_DIR} run $<TARGET_FILE:${name}>)
  # RUN_SERIAL: each test program ends whatever an earlier one left running in the prefix.
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED "opener_wine;opener_signing"
                       TIMEOUT ${OPENER_TEST_TIMEOUT} RUN_SERIAL ON)
endfunction()

file(GLOB OPENER_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
foreach(_src ${OPENER_TEST_SOURCES})
  get_filename_component(_name ${_src} NAME_WE)
  opener_add_test(${_name} ${_src})
endforeach()

# Extra build rules of test doubles: every tools/opener-doubles/<name>/double.cmake is included
# here, so a double adds its own programs without editing this file.
file(GLOB OPENER_DOUBLE_RULES CONFIGURE_DEPENDS ${OPENER_DOUBLES_DIR}/*/double.cmake)
foreach(_rule ${OPENER_DOUBLE_RULES})
  include(${_rule})
endforeach()

# Linux-side check of the i686 deliverable's import table (scripts/test-opener passes its path).
set(OPENER_DELIVERABLE "" CACHE FILEPATH "The i686 QuonOpener.exe whose import table the tests check")
if(OPENER_DELIVERABLE)
  add_test(NAME deliverable_imports_check
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tests/deliverable_imports_check.sh ${OPENER_DELIVERABLE})
endif()

# Linux-side check that no unit includes one of a higher layer (tests/layering_check.sh).
add_test(NAME layering_check COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tests/layering_check.sh ${CMAKE_CURRENT_SOURCE_DIR})

# Benchmark program (run by opener/bench/run-download-bench.sh, never by CTest).
add_executable(download_bench ${CMAKE_CURRENT_SOURCE_DIR}/bench/download_bench.cpp)
target_link_libraries(download_bench PRIVATE opener_lib)
target_link_options(download_bench PRIVATE ${OPENER_TEST_LINK_OPTIONS})

# Baselines of the join benchmark (Join.DISABLED_BenchStartToInstallerLaunch), built with it.
add_executable(wininet_floor ${CMAKE_CURRENT_SOURCE_DIR}/bench/wininet_floor.cpp)
target_link_libraries(wininet_floor PRIVATE wininet)
add_executable(launch_floor ${CMAKE_CURRENT_SOURCE_DIR}/bench/launch_floor.cpp)
foreach(_floor wininet_floor launch_floor)
  target_compile_options(${_floor} PRIVATE -Wall -Wextra -Werror)
  target_link_options(${_floor} PRIVATE ${OPENER_TEST_LINK_OPTIONS})
  add_dependencies(e2e_join_test ${_floor})
endforeach()
