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
set(OPENER_I686_TEST_DIR "${CMAKE_BINARY_DIR}/opener-i686-test")
foreach(_v COMPANY_NAME PRODUCT_NAME FILE_DESCRIPTION)
  _opener_c_literal(OPENER_${_v}_LITERAL "${OPENER_${_v}}")
endforeach()
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/tests/support/opener_test_config.h.in
               ${OPENER_GENERATED_DIR}/opener_test_config.h @ONLY)

# Linked into every test executable: normal C runtime, exceptions allowed (Google Test).
set(OPENER_TEST_LINK_OPTIONS -static -static-libgcc -static-libstdc++)
file(GLOB OPENER_TEST_SUPPORT_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/support/*.cpp)
add_library(opener_test_support STATIC ${OPENER_TEST_SUPPORT_SOURCES})
target_include_directories(opener_test_support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/tests)
target_compile_options(opener_test_support PRIVATE -Wall -Wextra -Werror)
# The tests read certificates and signatures themselves; the program loads these at run time.
target_link_libraries(opener_test_support PUBLIC opener_lib gtest ws2_32 crypt32 wintrust)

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
# The version resource is read through version.dll, which only this test program links.
target_link_libraries(program_resources_test PRIVATE version)
# It reads the i686 program that the 32-bit runs start.
add_dependencies(program_resources_test opener_i686_test)

# planted_library_test: a library to plant beside a program under a system DLL's name (its
# DllMain leaves a marker beside it), and a program that imports WinTrust and Crypt32 by its
# import table, as the control.
add_library(planted_library SHARED ${CMAKE_CURRENT_SOURCE_DIR}/tests/planted/planted_library.c)
set_target_properties(planted_library PROPERTIES PREFIX "")
add_executable(static_import_probe ${CMAKE_CURRENT_SOURCE_DIR}/tests/planted/static_import_probe.c)
target_link_libraries(static_import_probe PRIVATE wintrust crypt32)
foreach(_planted planted_library static_import_probe)
  target_compile_options(${_planted} PRIVATE -Wall -Wextra -Werror)
  target_link_options(${_planted} PRIVATE ${OPENER_TEST_LINK_OPTIONS})
  add_dependencies(planted_library_test ${_planted})
endforeach()

# Extra build rules of test doubles: every tools/opener-doubles/<name>/double.cmake is included
# here, so a double adds its own programs without editing this file.
file(GLOB OPENER_DOUBLE_RULES CONFIGURE_DEPENDS ${OPENER_DOUBLES_DIR}/*/double.cmake)
foreach(_rule ${OPENER_DOUBLE_RULES})
  include(${_rule})
endforeach()

# ---- 32-bit runs --------------------------------------------------------------------------
# The i686 program with this build's test settings: this same project configured with the
# deliverable's toolchain, so it has exactly the deliverable's sources, flags and link options.
# Every setting is forwarded, so the program matches the keys, signer and doubles used here.
include(ExternalProject)
set(OPENER_I686_BUILD_JOBS 2 CACHE STRING "Parallel compile jobs of the i686 test build")
set(_forwarded)
foreach(_v SIGNER_NAME DOMAIN_PRODUCTION DOMAIN_GLOBAL DOMAIN_CHINA DOMAIN_PRODUCTION_4 DOMAIN_PRODUCTION_5
           DOMAIN_SERVICE DOMAIN_GOVERNMENT DOMAIN_GOVERNMENT_DEV DOMAIN_DEVELOPMENT DOMAIN_DEV_GOVERNMENT
           HOST_ALPHABET SUPPORT_URL KEY_DEVELOPMENT_FILE KEY_PRODUCTION_FILE KEY_GOVERNMENT_FILE
           VERSION COMPANY_NAME PRODUCT_NAME FILE_DESCRIPTION TRANSFER_STALL_SECONDS)
  list(APPEND _forwarded "-DOPENER_${_v}:STRING=${OPENER_${_v}}")
endforeach()
ExternalProject_Add(opener_i686_test
  SOURCE_DIR "${CMAKE_CURRENT_SOURCE_DIR}"
  BINARY_DIR "${OPENER_I686_TEST_DIR}"
  CMAKE_ARGS "-DCMAKE_TOOLCHAIN_FILE=${CMAKE_CURRENT_SOURCE_DIR}/cmake/toolchain-i686.cmake"
             -DOPENER_TEST_BUILD=ON
             # Signed by its build like a release, with a throwaway identity of the test signer:
             # the 32-bit runs start this signed file as it is.
             -DOPENER_SIGN_THROWAWAY=ON
  CMAKE_CACHE_ARGS ${_forwarded}
  BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> -j ${OPENER_I686_BUILD_JOBS}
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS "${OPENER_I686_TEST_DIR}/QuonOpener.exe")

# The 32-bit set: a 64-bit test program drives the i686 opener in a prefix of its own that
# also runs 32-bit programs (wine-run.sh --wow64). Each 32-bit start costs a minute or two of
# emulation, so this is a handful of whole runs; the prefix is made once per test run.
set(OPENER_WINE32_STATE_DIR "${CMAKE_BINARY_DIR}/wine32-run")
add_executable(i686_runs ${CMAKE_CURRENT_SOURCE_DIR}/tests/i686/i686_runs_test.cpp ${OPENER_RC_SOURCES})
target_link_libraries(i686_runs PRIVATE opener_test_support opener_lib gtest_main)
target_link_options(i686_runs PRIVATE ${OPENER_TEST_LINK_OPTIONS})
add_dependencies(i686_runs opener_i686_test)
add_test(NAME opener_wine32_setup COMMAND ${OPENER_WINE_RUN} --wow64 ${OPENER_WINE32_STATE_DIR} setup)
add_test(NAME opener_wine32_cleanup COMMAND ${OPENER_WINE_RUN} --wow64 ${OPENER_WINE32_STATE_DIR} cleanup)
set_tests_properties(opener_wine32_setup PROPERTIES FIXTURES_SETUP opener_wine32 TIMEOUT 1200)
set_tests_properties(opener_wine32_cleanup PROPERTIES FIXTURES_CLEANUP opener_wine32 TIMEOUT 60)
add_test(NAME i686_runs COMMAND ${OPENER_WINE_RUN} --wow64 ${OPENER_WINE32_STATE_DIR} run $<TARGET_FILE:i686_runs>)
set_tests_properties(i686_runs PROPERTIES FIXTURES_REQUIRED "opener_wine32;opener_signing"
                     TIMEOUT 1800 RUN_SERIAL ON)

# Linux-side checks of the signed i686 deliverable (scripts/test-opener passes its path): its
# import table, its size (signature included) and its signature, made by its build with the
# throwaway identity in its build tree. The i686 test build's signature is checked too.
set(OPENER_DELIVERABLE_MAX_BYTES 131071 CACHE STRING "Largest size of the signed deliverable (under 128 KiB)")
# The import check's own test: a 32-bit program that imports WinTrust and Crypt32 must fail it.
find_program(OPENER_I686_CC i686-w64-mingw32-gcc REQUIRED)
set(_import_probe_i686 ${CMAKE_BINARY_DIR}/static_import_probe_i686.exe)
add_custom_command(OUTPUT ${_import_probe_i686}
                   COMMAND ${OPENER_I686_CC} -mwindows -Os -s -o ${_import_probe_i686}
                           ${CMAKE_CURRENT_SOURCE_DIR}/tests/planted/static_import_probe.c -lwintrust -lcrypt32
                   DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/planted/static_import_probe.c)
add_custom_target(static_import_probe_i686 ALL DEPENDS ${_import_probe_i686})
# The planted library in 32 bits, for the 32-bit runs.
set(_planted_i686 ${CMAKE_BINARY_DIR}/planted_library_i686.dll)
add_custom_command(OUTPUT ${_planted_i686}
                   COMMAND ${OPENER_I686_CC} -shared -static-libgcc -Os -s -Wall -Wextra -Werror -o ${_planted_i686}
                           ${CMAKE_CURRENT_SOURCE_DIR}/tests/planted/planted_library.c
                   DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/planted/planted_library.c)
add_custom_target(planted_library_i686 ALL DEPENDS ${_planted_i686})
add_dependencies(i686_runs planted_library_i686 planted_library)
add_test(NAME deliverable_imports_check_self_test
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tests/deliverable_imports_check.sh ${_import_probe_i686})
set_tests_properties(deliverable_imports_check_self_test PROPERTIES
                     PASS_REGULAR_EXPRESSION "imports crypt32.dll, not a KnownDLL.*imports wintrust.dll, not a KnownDLL")
if(OPENER_DELIVERABLE)
  get_filename_component(_deliverable_dir "${OPENER_DELIVERABLE}" DIRECTORY)
  add_test(NAME deliverable_imports_check
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tests/deliverable_imports_check.sh ${OPENER_DELIVERABLE})
  add_test(NAME deliverable_signature_check
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tests/signed_program_check.sh ${OPENER_DELIVERABLE}
                   ${_deliverable_dir}/signing/ca.crt ${OPENER_DELIVERABLE_MAX_BYTES})
endif()
add_test(NAME i686_test_build_signature_check
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tests/signed_program_check.sh
                 ${OPENER_I686_TEST_DIR}/QuonOpener.exe ${OPENER_I686_TEST_DIR}/signing/ca.crt)

# Linux-side check that no unit includes or calls one of a higher or sibling layer
# (tests/layering_check.py), and that the check catches planted upward includes and calls.
add_test(NAME layering_check
         COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/tests/layering_check.py --nm ${CMAKE_NM}
                 ${CMAKE_CURRENT_SOURCE_DIR} $<TARGET_OBJECTS:opener_lib> $<TARGET_OBJECTS:QuonOpener>
         COMMAND_EXPAND_LISTS)
add_test(NAME layering_check_self_test
         COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/tests/layering_check.py --self-test --nm ${CMAKE_NM}
                 --cxx ${CMAKE_CXX_COMPILER} ${CMAKE_CURRENT_SOURCE_DIR}
                 $<TARGET_OBJECTS:opener_lib> $<TARGET_OBJECTS:QuonOpener>
         COMMAND_EXPAND_LISTS)

# Benchmark program (run by opener/bench/run-download-bench.sh, never by CTest).
add_executable(download_bench ${CMAKE_CURRENT_SOURCE_DIR}/bench/download_bench.cpp)
target_link_libraries(download_bench PRIVATE opener_lib)
target_link_options(download_bench PRIVATE ${OPENER_TEST_LINK_OPTIONS})
# Its floor: the same download with synchronous WinINet and nothing else.
add_executable(download_floor ${CMAKE_CURRENT_SOURCE_DIR}/bench/download_floor.cpp)
target_link_libraries(download_floor PRIVATE wininet)
target_compile_options(download_floor PRIVATE -Wall -Wextra -Werror)
target_link_options(download_floor PRIVATE ${OPENER_TEST_LINK_OPTIONS})

# Baselines of the join benchmark (Join.DISABLED_BenchStartToInstallerLaunch), built with it.
# launch_floor links nothing but the system's defaults: a bare process start.
add_executable(wininet_floor ${CMAKE_CURRENT_SOURCE_DIR}/bench/wininet_floor.cpp)
target_link_libraries(wininet_floor PRIVATE wininet)
add_executable(launch_floor ${CMAKE_CURRENT_SOURCE_DIR}/bench/launch_floor.cpp)
add_executable(launch_exchange_floor ${CMAKE_CURRENT_SOURCE_DIR}/bench/launch_floor.cpp)
target_compile_definitions(launch_exchange_floor PRIVATE LAUNCH_FLOOR_EXCHANGE)
target_link_libraries(launch_exchange_floor PRIVATE wininet)
foreach(_floor wininet_floor launch_floor launch_exchange_floor)
  target_compile_options(${_floor} PRIVATE -Wall -Wextra -Werror)
  target_link_options(${_floor} PRIVATE ${OPENER_TEST_LINK_OPTIONS})
  add_dependencies(e2e_join_test ${_floor})
endforeach()
