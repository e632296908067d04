# How the test run's stages become CTest tests. Every test carries labels
# (unit, sanitize, fuzz, windows, x11, e2e, package, linux) and a time limit;
# what tests share (a private display, a Wine prefix, the built zip) is a
# fixture that a setup test starts and a cleanup test ends. End-to-end tests
# are timing-sensitive on two cores: they run one at a time and never beside
# another user of a display (RESOURCE_LOCK display), while the unit tests may
# run beside them and each other (ctest -j2 leaves them one core).
#
# A test script exits 77 to say it was skipped, and why, when this machine
# cannot run it (the 32-bit programs where the kernel refuses them).

set(LOOPDECK_SKIPPED 77)

# loopdeck_test(NAME COMMAND ... [LABELS ...] [TIMEOUT S] [FIXTURES ...]
#               [SETUP FIXTURE] [CLEANUP FIXTURE] [LOCK RESOURCE] [SERIAL]
#               [ENVIRONMENT VAR=VALUE ...])
# A test run from the source folder.
function(loopdeck_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "SERIAL" "TIMEOUT;SETUP;CLEANUP"
                        "COMMAND;LABELS;FIXTURES;LOCK;ENVIRONMENT")
  if(NOT arg_TIMEOUT)
    message(FATAL_ERROR "loopdeck_test(${name}): every test needs a TIMEOUT")
  endif()
  add_test(NAME ${name} COMMAND ${arg_COMMAND} WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
  set_tests_properties(${name} PROPERTIES LABELS "${arg_LABELS}" TIMEOUT ${arg_TIMEOUT}
                                          SKIP_RETURN_CODE ${LOOPDECK_SKIPPED})
  if(arg_FIXTURES)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED "${arg_FIXTURES}")
  endif()
  if(arg_SETUP)
    set_tests_properties(${name} PROPERTIES FIXTURES_SETUP ${arg_SETUP})
  endif()
  if(arg_CLEANUP)
    set_tests_properties(${name} PROPERTIES FIXTURES_CLEANUP ${arg_CLEANUP})
  endif()
  if(arg_LOCK)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK "${arg_LOCK}")
  endif()
  if(arg_SERIAL)
    set_tests_properties(${name} PROPERTIES RUN_SERIAL TRUE)
  endif()
  if(arg_ENVIRONMENT)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${arg_ENVIRONMENT}")
  endif()
endfunction()

# loopdeck_fixture(NAME TIMEOUT S SETUP COMMAND... CLEANUP COMMAND... [LABELS ...])
# The setup and cleanup tests of a fixture: NAME.setup and NAME.cleanup.
function(loopdeck_fixture name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "TIMEOUT" "SETUP;CLEANUP;LABELS")
  loopdeck_test(${name}.setup COMMAND ${arg_SETUP} LABELS ${arg_LABELS} TIMEOUT ${arg_TIMEOUT}
                SETUP ${name})
  loopdeck_test(${name}.cleanup COMMAND ${arg_CLEANUP} LABELS ${arg_LABELS} TIMEOUT 60
                CLEANUP ${name})
endfunction()

# loopdeck_gtest_suites(TARGET PREFIX [LABELS ...] [TIMEOUT S] [ENVIRONMENT ...])
# One CTest test per test suite of a GoogleTest program, named PREFIX.Suite:
# a process per test costs about half a second here (the program is large),
# one per suite a few, and `ctest -R` still picks a suite. The suites are
# listed after each build of the program, as gtest_discover_tests does.
function(loopdeck_gtest_suites target prefix)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "TIMEOUT" "LABELS;ENVIRONMENT")
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 120)
  endif()
  # Lists pass into the command with commas for their semicolons.
  string(REPLACE ";" "," labels "${arg_LABELS}")
  string(REPLACE ";" "," environment "${arg_ENVIRONMENT}")
  set(listed ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
  set(include ${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake)
  add_custom_command(
    TARGET ${target} POST_BUILD BYPRODUCTS ${listed}
    COMMAND ${CMAKE_COMMAND} -D PROGRAM=$<TARGET_FILE:${target}> -D PREFIX=${prefix}
            -D OUTPUT=${listed} -D LABELS=${labels} -D TIMEOUT=${arg_TIMEOUT}
            -D ENVIRONMENT=${environment} -D WORKING_DIRECTORY=${CMAKE_CURRENT_BINARY_DIR}
            -P ${PROJECT_SOURCE_DIR}/cmake/LoopdeckListSuites.cmake
    VERBATIM)
  file(WRITE ${include}
       "if(EXISTS [=[${listed}]=])\n  include([=[${listed}]=])\nelse()\n"
       "  add_test([=[${prefix}.NOT_BUILT]=] [=[${target}_NOT_BUILT]=])\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include})
endfunction()

# loopdeck_scenarios(FILE EDITION VAR): the end-to-end scenarios that FILE
# lists in its E2E_SCENARIOS=(...) array, in their order, without those that
# a line E2E_ONLY[NAME]="OTHER-EDITION: why" keeps to the other edition.
function(loopdeck_scenarios file edition var)
  file(READ ${file} text)
  if(NOT text MATCHES "E2E_SCENARIOS=\\(([^)]*)\\)")
    message(FATAL_ERROR "${file} has no E2E_SCENARIOS=(...) list")
  endif()
  string(REGEX REPLACE "[ \t\r\n]+" ";" names "${CMAKE_MATCH_1}")
  list(REMOVE_ITEM names "")
  set(kept)
  foreach(name IN LISTS names)
    if(text MATCHES "\nE2E_ONLY\\[${name}\\]=\"([a-z]+):")
      if(NOT CMAKE_MATCH_1 STREQUAL edition)
        continue()
      endif()
    endif()
    list(APPEND kept ${name})
  endforeach()
  set(${var} ${kept} PARENT_SCOPE)
endfunction()
