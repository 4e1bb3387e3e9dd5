# Tests that run Win32 programs under Wine (native configuration). Every test runs through
# tests/harness/wineenv.py, which gives it a private prefix, wineserver and Xvfb, so the
# tests may run in parallel. The Windows programs come from the MinGW build directory named
# by LAUNCHER_WIN_BUILD.
#
#   add_wine_test(NAME name COMMAND exe [args...] [TIMEOUT s] [WORKING_DIRECTORY dir]
#                 [LABELS l...] [ENVIRONMENT VAR=value...])
#       Runs a Win32 program (path relative to LAUNCHER_WIN_BUILD, or absolute); the test
#       passes when it exits with 0.
#   add_e2e_test(NAME name FILE tests/e2e/test_x.py [TIMEOUT s] [ARGS pytest-args...]
#                [LABELS l...] [ENVIRONMENT VAR=value...])
#       Runs one pytest file (relative to the source root) with the harness plugin.
#   add_harness_selftest()
#       Registers the self-test of this infrastructure.
#
# The tests see LAUNCHER_WIN_BUILD, LAUNCHER_EXE, WINHELPER_EXE, REGTOOL_EXE, MEDIABUILD_EXE
# (when known), LAUNCHER_WIN64_BUILD (when configured) and LAUNCHER_WINE_CACHE in their
# environment. A test that passes ENVIRONMENT "LAUNCHER_WINE_ARCH=win64" runs in a win64
# prefix; later entries override the defaults (LAUNCHER_EXE=...).
include_guard(GLOBAL)

get_filename_component(WINE_TESTS_HARNESS_DIR "${CMAKE_CURRENT_LIST_DIR}/../harness" ABSOLUTE)
set(WINE_TESTS_PYTHON "/usr/bin/python3" CACHE FILEPATH "Python that runs wineenv.py and pytest")
set(LAUNCHER_WINE_CACHE "${CMAKE_BINARY_DIR}/wine-cache" CACHE PATH
    "Template Wine prefix (built once) and the run directories of the Wine tests")
set(MEDIABUILD_EXE "" CACHE FILEPATH
    "mediabuild used by the end-to-end tests; empty: the mediabuild target of this build")
find_program(WINE_TESTS_WINE wine)
find_program(WINE_TESTS_XVFB Xvfb)

function(_wine_tests_usable out)
  set(usable TRUE)
  if(NOT LAUNCHER_WIN_BUILD)
    set(reason "LAUNCHER_WIN_BUILD is not set")
    set(usable FALSE)
  elseif(NOT WINE_TESTS_WINE OR NOT WINE_TESTS_XVFB)
    set(reason "wine or Xvfb is missing")
    set(usable FALSE)
  endif()
  get_property(warned GLOBAL PROPERTY _WINE_TESTS_WARNED)
  if(NOT usable AND NOT warned)
    message(STATUS "Wine tests are not registered: ${reason}")
    set_property(GLOBAL PROPERTY _WINE_TESTS_WARNED TRUE)
  endif()
  set(${out} ${usable} PARENT_SCOPE)
endfunction()

function(_wine_tests_environment out extra)
  set(env
    "LAUNCHER_WIN_BUILD=${LAUNCHER_WIN_BUILD}"
    "LAUNCHER_EXE=${LAUNCHER_WIN_BUILD}/launcher/launcher.exe"
    "WINHELPER_EXE=${LAUNCHER_WIN_BUILD}/tests/winhelper/winhelper.exe"
    "REGTOOL_EXE=${LAUNCHER_WIN_BUILD}/tests/winhelper/regtool.exe"
    "LAUNCHER_WINE_CACHE=${LAUNCHER_WINE_CACHE}"
    "LAUNCHER_HARNESS_DIR=${WINE_TESTS_HARNESS_DIR}")
  if(LAUNCHER_WIN64_BUILD)
    list(APPEND env "LAUNCHER_WIN64_BUILD=${LAUNCHER_WIN64_BUILD}")
  endif()
  if(MEDIABUILD_EXE)
    list(APPEND env "MEDIABUILD_EXE=${MEDIABUILD_EXE}")
  elseif(TARGET mediabuild)
    list(APPEND env "MEDIABUILD_EXE=$<TARGET_FILE:mediabuild>")
  endif()
  list(APPEND env ${extra})
  set(${out} "${env}" PARENT_SCOPE)
endfunction()

function(add_wine_test)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "NAME;TIMEOUT;WORKING_DIRECTORY" "COMMAND;LABELS;ENVIRONMENT")
  if(NOT arg_NAME OR NOT arg_COMMAND)
    message(FATAL_ERROR "add_wine_test: NAME and COMMAND are required")
  endif()
  _wine_tests_usable(usable)
  if(NOT usable)
    return()
  endif()
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 120)
  endif()
  list(POP_FRONT arg_COMMAND program)
  if(NOT IS_ABSOLUTE "${program}")
    set(program "${LAUNCHER_WIN_BUILD}/${program}")
  endif()
  set(cwd)
  if(arg_WORKING_DIRECTORY)
    set(cwd --cwd "${arg_WORKING_DIRECTORY}")
  endif()
  add_test(NAME ${arg_NAME}
           COMMAND ${WINE_TESTS_PYTHON} ${WINE_TESTS_HARNESS_DIR}/wineenv.py run --timeout ${arg_TIMEOUT} ${cwd}
                   -- ${program} ${arg_COMMAND})
  _wine_tests_environment(env "${arg_ENVIRONMENT}")
  # The margin covers building the template prefix (once, ~10 s) and set-up and clean-up.
  math(EXPR ctest_timeout "${arg_TIMEOUT} + 90")
  set_tests_properties(${arg_NAME} PROPERTIES TIMEOUT ${ctest_timeout} ENVIRONMENT "${env}"
                       LABELS "wine;${arg_LABELS}")
endfunction()

function(add_e2e_test)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "NAME;FILE;TIMEOUT" "ARGS;LABELS;ENVIRONMENT")
  if(NOT arg_NAME OR NOT arg_FILE)
    message(FATAL_ERROR "add_e2e_test: NAME and FILE are required")
  endif()
  _wine_tests_usable(usable)
  if(NOT usable)
    return()
  endif()
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 900)
  endif()
  set(file "${arg_FILE}")
  if(NOT IS_ABSOLUTE "${file}")
    set(file "${CMAKE_SOURCE_DIR}/${file}")
  endif()
  add_test(NAME ${arg_NAME}
           COMMAND ${WINE_TESTS_PYTHON} ${WINE_TESTS_HARNESS_DIR}/wineenv.py pytest --timeout ${arg_TIMEOUT}
                   -v -rfEs ${arg_ARGS} ${file}
           WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  _wine_tests_environment(env "${arg_ENVIRONMENT}")
  math(EXPR ctest_timeout "${arg_TIMEOUT} + 90")
  set_tests_properties(${arg_NAME} PROPERTIES TIMEOUT ${ctest_timeout} ENVIRONMENT "${env}"
                       LABELS "wine;e2e;${arg_LABELS}")
endfunction()

function(add_harness_selftest)
  add_e2e_test(NAME harness_selftest FILE tests/harness/selftest/test_harness.py TIMEOUT 600 LABELS harness
               ENVIRONMENT "HARNESS_FIXTURE_EXE=${LAUNCHER_WIN_BUILD}/tests/harness/selftest/harness_fixture.exe")
endfunction()
