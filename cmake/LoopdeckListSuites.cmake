# Writes OUTPUT: one add_test per test suite of the GoogleTest PROGRAM (see
# loopdeck_gtest_suites in LoopdeckTests.cmake). Run as cmake -P after a build.
execute_process(COMMAND ${PROGRAM} --gtest_list_tests OUTPUT_VARIABLE listing
                RESULT_VARIABLE status TIMEOUT 60)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed (${status}):\n${listing}")
endif()
string(REPLACE "," ";" LABELS "${LABELS}")
string(REPLACE "," ";" ENVIRONMENT "${ENVIRONMENT}")
string(REPLACE ";" "" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(script "")
foreach(line IN LISTS lines)
  # A suite's line ("Suite." or "Prefix/Suite/0.  # TypeParam = ...") starts
  # at the margin; its tests' lines are indented.
  if(line MATCHES "^([^ #][^ ]*)\\.")
    set(suite ${CMAKE_MATCH_1})
    set(name ${PREFIX}.${suite})
    string(APPEND script
           "add_test([=[${name}]=] [=[${PROGRAM}]=] [=[--gtest_filter=${suite}.*]=] --gtest_brief=1)\n"
           "set_tests_properties([=[${name}]=] PROPERTIES LABELS [=[${LABELS}]=] TIMEOUT ${TIMEOUT}"
           " WORKING_DIRECTORY [=[${WORKING_DIRECTORY}]=] ENVIRONMENT [=[${ENVIRONMENT}]=])\n")
  endif()
endforeach()
file(WRITE ${OUTPUT} "${script}")
