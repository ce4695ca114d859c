# Run by ctest (through a test program's include file) before the tests: lists the program's
# GoogleTest cases and writes one ctest test per test suite, which runs that suite's cases in one
# process. Starting a sanitized program that loads a hundred libraries costs more than most of
# its cases do, so one process per suite rather than per case halves the suite's processor time;
# the cases of a suite share a fixture and were written to run in turn.
#
# Variables: PROGRAM (the test program), OUTPUT (the file of add_test calls to write),
# WORKING_DIRECTORY, TIMEOUT (seconds per case), LABELS (comma-separated), SERIAL (TRUE: none of
# its suites runs beside another test).

execute_process(
  COMMAND "${PROGRAM}" --gtest_list_tests
  WORKING_DIRECTORY "${WORKING_DIRECTORY}"
  TIMEOUT 60
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE listing_errors
  RESULT_VARIABLE listed)
if(NOT listed EQUAL 0)
  # A test that fails says why; the file is rewritten at the next run.
  string(REPLACE "\n" " " listing_errors "${listing_errors}")
  file(WRITE "${OUTPUT}"
       "add_test([==[${PROGRAM}_listing]==] sh -c [==[echo 'cannot list the tests of ${PROGRAM}: ${listed} ${listing_errors}'; exit 1]==])\n")
  return()
endif()

# "Suite." (with "  # TypeParam = ..." for typed tests) starts a suite; "  Case" (with
# "  # GetParam() = ..." for value-parameterised ones) is one of its cases.
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites)
set(suite "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE " *#.*$" "" line "${line}")
  if(line MATCHES "^([^ ]+)\\.$")
    set(suite "${CMAKE_MATCH_1}")
    list(APPEND suites "${suite}")
    set(enabled_${suite} 0)
  elseif(suite AND line MATCHES "^  ([^ ]+)$")
    set(case "${CMAKE_MATCH_1}")
    if(NOT suite MATCHES "^DISABLED_" AND NOT case MATCHES "^DISABLED_")
      math(EXPR enabled_${suite} "${enabled_${suite}} + 1")
    endif()
  endif()
endforeach()

set(script "")
foreach(suite IN LISTS suites)
  set(cases ${enabled_${suite}})
  string(APPEND script "add_test([==[${suite}]==] [==[${PROGRAM}]==] [==[--gtest_filter=${suite}.*]==])\n")
  if(cases EQUAL 0)
    # Cases only other tests start (child processes of a case) or ones switched off.
    string(APPEND script "set_tests_properties([==[${suite}]==] PROPERTIES DISABLED TRUE)\n")
    continue()
  endif()
  # Each case keeps its own bound; a hung one still ends the run well within an hour.
  math(EXPR timeout "${TIMEOUT} * ${cases}")
  if(timeout GREATER 900)
    set(timeout 900)
  endif()
  if(timeout LESS TIMEOUT)
    set(timeout ${TIMEOUT})
  endif()
  # A suite whose every case skipped itself (a tool missing) is reported skipped, not passed.
  string(APPEND script
         "set_tests_properties([==[${suite}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKING_DIRECTORY}]==] "
         "TIMEOUT ${timeout} ENVIRONMENT PLAT_NO_REALTIME=1 "
         "SKIP_REGULAR_EXPRESSION [==[\\[  PASSED  \\] 0 tests\\.]==]")
  if(LABELS)
    string(REPLACE "," ";" labels "${LABELS}")
    string(APPEND script " LABELS [==[${labels}]==]")
  endif()
  if(SERIAL)
    string(APPEND script " RUN_SERIAL TRUE")
  endif()
  string(APPEND script ")\n")
endforeach()
file(WRITE "${OUTPUT}" "${script}")
