# Writes the ctest file of the test program: one test per suite, run as
#   EXECUTABLE --gtest_filter=Suite.*
# Called after each link of the program with EXECUTABLE, OUTPUT (the file written),
# WORKING_DIRECTORY, TIMEOUT, ENVIRONMENT and TURNS (the suites that take turns on the
# resource lock programas_gerenciados, separated by ':').
cmake_minimum_required(VERSION 3.20)
execute_process(COMMAND "${EXECUTABLE}" --gtest_list_tests
                WORKING_DIRECTORY "${WORKING_DIRECTORY}"
                OUTPUT_VARIABLE listing RESULT_VARIABLE rc TIMEOUT 60)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${EXECUTABLE} --gtest_list_tests failed (${rc}):\n${listing}")
endif()
string(REPLACE ":" ";" turns "${TURNS}")
string(REPLACE "\n" ";" lines "${listing}")
set(script "")
foreach(line IN LISTS lines)
  # A suite's line is its name and a dot (a parameterized one adds a comment); the tests'
  # lines are indented.
  if(NOT line MATCHES "^([A-Za-z0-9_/]+)\\.( .*)?$")
    continue()
  endif()
  set(suite "${CMAKE_MATCH_1}")
  string(APPEND script
    "add_test([=[${suite}]=] [=[${EXECUTABLE}]=] [=[--gtest_filter=${suite}.*]=])\n"
    "set_tests_properties([=[${suite}]=] PROPERTIES WORKING_DIRECTORY [=[${WORKING_DIRECTORY}]=]"
    " TIMEOUT ${TIMEOUT} ENVIRONMENT [=[${ENVIRONMENT}]=]")
  if(suite IN_LIST turns)
    string(APPEND script " RESOURCE_LOCK programas_gerenciados")
  endif()
  string(APPEND script ")\n")
endforeach()
file(WRITE "${OUTPUT}" "${script}")
