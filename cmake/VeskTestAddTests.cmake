# Lists the tests of a vesk test executable and writes the CTest script that adds one test each.
# Run as `cmake -DVESK_DISCOVERY_CONFIG=<file> -P VeskTestAddTests.cmake` after a build, or
# included by ctest with VESK_DISCOVERY_CONFIG set; the config file is written by
# vesk_discover_tests (VeskTest.cmake).
cmake_minimum_required(VERSION 3.25)

include("${CMAKE_CURRENT_LIST_DIR}/VeskTestQuoting.cmake")

# Each element bracket-quoted and joined by spaces.
function(_vesk_quote_all out)
  set(words "")
  foreach(element IN LISTS ARGN)
    _vesk_bracket(quoted "${element}")
    string(APPEND words " ${quoted}")
  endforeach()
  set(${out} "${words}" PARENT_SCOPE)
endfunction()

# The listing's output, one JSON object a line. A test engine's variables of the calling
# environment must not shard or filter it.
function(_vesk_list_tests out)
  if(NOT EXISTS "${vesk_executable}")
    message(FATAL_ERROR "vesk_discover_tests: no test executable at ${vesk_executable}")
  endif()
  foreach(variable TEST_TOTAL_SHARDS TEST_SHARD_INDEX TESTBRIDGE_TEST_ONLY XML_OUTPUT_FILE
                   TEST_SHARD_STATUS_FILE TEST_PREMATURE_EXIT_FILE)
    unset(ENV{${variable}})
  endforeach()
  set(ENV{VESK_BOOTSTRAP} 1)
  execute_process(
    COMMAND ${vesk_emulator} "${vesk_executable}" -Z unstable-options --list --format json
    WORKING_DIRECTORY "${vesk_working_directory}"
    TIMEOUT ${vesk_discovery_timeout}
    OUTPUT_VARIABLE output
    ERROR_VARIABLE errors
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR
      "vesk_discover_tests: listing the tests of ${vesk_executable} failed (${result}):\n"
      "${errors}${output}")
  endif()
  set(${out} "${output}" PARENT_SCOPE)
endfunction()

# The CTest lines of one listed test.
function(_vesk_test_lines out line)
  string(JSON type GET "${line}" type)
  string(JSON name GET "${line}" name)
  string(JSON is_ignored GET "${line}" ignore)
  _vesk_bracket(test "${vesk_test_prefix}${name}${vesk_test_suffix}")
  _vesk_bracket(listed_name "${name}")
  _vesk_quote_all(command ${vesk_emulator} "${vesk_executable}")
  _vesk_quote_all(extra ${vesk_extra_args})
  _vesk_bracket(directory "${vesk_working_directory}")
  set(labels ${type} ${vesk_labels})
  _vesk_bracket(labels "${labels}")
  set(properties "WORKING_DIRECTORY ${directory} LABELS ${labels}")
  # An out-of-date list must not pass by running nothing.
  string(APPEND properties " FAIL_REGULAR_EXPRESSION [==[^\nrunning 0 tests\n]==]")
  # A test that skipped itself (vesk::skip) is skipped, not passed: the counts of a run of one
  # test in the text reports, or in the JSON one. No semicolon: the property is a list.
  string(APPEND properties " SKIP_REGULAR_EXPRESSION"
    " [==[ 0 passed. 0 failed. 1 ignored.|\"passed\": 0, \"failed\": 0, \"ignored\": 1,]==]")
  if(NOT vesk_timeout STREQUAL "")
    string(APPEND properties " TIMEOUT ${vesk_timeout}")
  endif()
  # A modification, not ENVIRONMENT: a user's own ENVIRONMENT in PROPERTIES keeps this.
  if(NOT vesk_runner_timeout STREQUAL "")
    string(APPEND properties
      " ENVIRONMENT_MODIFICATION [==[VESK_TEST_TIMEOUT=set:${vesk_runner_timeout}]==]")
  endif()
  if(is_ignored AND NOT "--include-ignored" IN_LIST vesk_extra_args)
    string(APPEND properties " DISABLED TRUE")
  endif()
  _vesk_quote_all(user_properties ${vesk_properties})
  string(CONCAT lines
    "add_test(${test}${command} --exact${extra} -- ${listed_name})\n"
    "set_tests_properties(${test} PROPERTIES ${properties}${user_properties})\n")
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

function(_vesk_add_tests)
  include("${VESK_DISCOVERY_CONFIG}")
  _vesk_list_tests(output)
  # Lines become list elements: keep the semicolons and brackets of names out of list splitting
  # by their JSON escapes, which the JSON reader turns back into the characters.
  string(REPLACE ";" "\\u003b" output "${output}")
  string(REPLACE "[" "\\u005b" output "${output}")
  string(REPLACE "]" "\\u005d" output "${output}")
  string(REPLACE "\n" ";" lines "${output}")
  set(script "")
  foreach(line IN LISTS lines)
    if(line STREQUAL "")
      continue()
    endif()
    string(JSON event GET "${line}" event)
    if(event STREQUAL "discovered")
      _vesk_test_lines(test_lines "${line}")
      string(APPEND script "${test_lines}")
    endif()
  endforeach()
  file(WRITE "${vesk_tests_file}" "${script}")
endfunction()

_vesk_add_tests()
