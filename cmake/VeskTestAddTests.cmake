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

# What a listing of the executable with `args` writes, into `out`. A runner that allows unstable
# options writes it to the file the listing variable names, which nothing the program prints
# itself can reach (a banner its main prints before the run); a gated one writes it to standard
# output, read then.
function(_vesk_run_listing out)
  set(listing_file "${vesk_tests_file}.listing")
  file(REMOVE "${listing_file}")
  set(ENV{VESK_TEST_LIST_FILE} "${listing_file}")
  execute_process(
    COMMAND ${vesk_emulator} "${vesk_executable}" ${ARGN}
    WORKING_DIRECTORY "${vesk_working_directory}"
    TIMEOUT ${vesk_discovery_timeout}
    OUTPUT_VARIABLE output
    ERROR_VARIABLE errors
    RESULT_VARIABLE result)
  unset(ENV{VESK_TEST_LIST_FILE})
  if(NOT result EQUAL 0)
    file(REMOVE "${listing_file}")
    message(FATAL_ERROR
      "vesk_discover_tests: listing the tests of ${vesk_executable} failed (${result}):\n"
      "${errors}${output}")
  endif()
  if(EXISTS "${listing_file}")
    file(READ "${listing_file}" output)
    file(REMOVE "${listing_file}")
  endif()
  set(${out} "${output}" PARENT_SCOPE)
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
  _vesk_run_listing(output -Z unstable-options --list --format json)
  set(${out} "${output}" PARENT_SCOPE)
endfunction()

# A name the JSON listing shows with U+FFFD is either written so or holds bytes that are no UTF-8,
# which the listing replaces. The runner takes UTF-8 arguments only, so no CTest test could select
# such a test: discovery stops, naming it. The plain listing, which writes names as bytes, tells
# the two apart; it is asked for once, and only when a name holds the replacement character.
function(_vesk_require_utf8_name name plain_listing_var)
  if(NOT DEFINED ${plain_listing_var})
    _vesk_run_listing(plain --list)
    set(${plain_listing_var} "\n${plain}" PARENT_SCOPE)
  else()
    set(plain "${${plain_listing_var}}")
  endif()
  string(FIND "\n${plain}" "\n${name}: " found)
  if(found EQUAL -1)
    message(FATAL_ERROR
      "vesk_discover_tests: a test of ${vesk_executable} has a name that is not valid UTF-8 "
      "(listed as `${name}`, U+FFFD standing for its bytes): no command line can select it, as "
      "the runner takes UTF-8 arguments only. Rename the test.")
  endif()
endfunction()

# What the tests of one listing share: the command before a test's name (`command_part`), the
# properties after its labels (`properties_part`) and whether the prefix and suffix need no quoting
# of their own (`plain_affixes`). Made once: CMake functions are slow enough that per test they
# would cost more than the listing itself.
macro(_vesk_shared_parts)
  _vesk_quote_all(command_words ${vesk_emulator} "${vesk_executable}")
  _vesk_quote_all(extra ${vesk_extra_args})
  set(command_part "${command_words} --exact${extra} -- ")
  _vesk_bracket(directory "${vesk_working_directory}")
  set(directory_part "WORKING_DIRECTORY ${directory} LABELS ")
  # An out-of-date list must not pass by running nothing.
  set(properties_part " FAIL_REGULAR_EXPRESSION [==[^\nrunning 0 tests\n]==]")
  # A test that skipped itself (vesk::skip) shows as skipped, not as passed: the runner's own
  # first lines for the one selected test say it was ignored, in each format (one expression a
  # format). Anchored at the start, as a failed test's output may quote another run's report.
  string(APPEND properties_part " SKIP_REGULAR_EXPRESSION [==["
    "^\nrunning 1 test\n(test [^\n]* \\.\\.\\. ignored|i\n)"
    ";^{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 1 }\n"
    "{ \"type\": \"test\", \"event\": \"started\", \"name\": [^\n]*\n"
    "{ \"type\": \"test\", \"name\": [^\n]*, \"event\": \"ignored\""
    ";^<\\?xml [^\n]*<testsuite [^>]* errors=\"0\" failures=\"0\" tests=\"1\" skipped=\"1\" >"
    "]==]")
  if(NOT vesk_timeout STREQUAL "")
    string(APPEND properties_part " TIMEOUT ${vesk_timeout}")
  endif()
  # Each test names exactly one: a runner that allows unstable options fails a run that selects
  # none, in every format (a gated one is left to the expression above).
  # A modification, not ENVIRONMENT: a user's own ENVIRONMENT in PROPERTIES keeps this.
  set(modifications "VESK_TEST_REQUIRE=set:1")
  if(NOT vesk_runner_timeout STREQUAL "")
    string(APPEND modifications ";VESK_TEST_TIMEOUT=set:${vesk_runner_timeout}")
  endif()
  string(APPEND properties_part " ENVIRONMENT_MODIFICATION [==[${modifications}]==]")
  _vesk_quote_all(user_properties ${vesk_properties})
  set(disable_ignored TRUE)
  if("--include-ignored" IN_LIST vesk_extra_args)
    set(disable_ignored FALSE)
  endif()
  set(plain_affixes FALSE)
  if(NOT "${vesk_test_prefix}${vesk_test_suffix}" MATCHES "]")
    set(plain_affixes TRUE)
  endif()
endmacro()

# Ends the group of tests that share `group_properties` with their properties' line, and moves
# the chunk of lines into the script: appending copies the whole text, so the script grows by
# chunks of tests, not by each one.
macro(_vesk_end_group)
  if(in_group GREATER 0)
    string(APPEND chunk
      "set_tests_properties(${group} PROPERTIES ${directory_part}${group_properties})\n")
    string(APPEND script "${chunk}")
    set(chunk "")
    set(group "")
    set(in_group 0)
  endif()
endmacro()

function(_vesk_add_tests)
  include("${VESK_DISCOVERY_CONFIG}")
  _vesk_list_tests(output)
  string(JSON replacement GET "[\"\\ufffd\"]" 0)
  string(FIND "${output}" "${replacement}" replaced_at)
  # Names hold no unescaped quote, so only a tagged test's line holds this; a listing without
  # tags pays nothing for them.
  string(FIND "${output}" "\"tags\": " tags_at)
  set(tags_listed TRUE)
  if(tags_at EQUAL -1)
    set(tags_listed FALSE)
  endif()
  # Whether any line needs more than the common case; one test per line, so a listing without
  # replaced characters and tags decides it once.
  set(line_work FALSE)
  if(tags_listed OR NOT replaced_at EQUAL -1)
    set(line_work TRUE)
  endif()
  # Lines become list elements: keep the semicolons and brackets of names out of list splitting
  # by their JSON escapes, which the JSON reader turns back into the characters.
  string(REPLACE ";" "\\u003b" output "${output}")
  string(REPLACE "[" "\\u005b" output "${output}")
  string(REPLACE "]" "\\u005d" output "${output}")
  string(REPLACE "\n" ";" lines "${output}")
  _vesk_shared_parts()
  # The runner writes a discovered test's first fields in this order; a name without escapes is
  # taken as it stands, anything else is read as JSON.
  set(simple_line
    "^{ \"type\": \"([a-z]+)\", \"event\": \"discovered\", \"name\": \"([^\"\\\\]*)\", \"ignore\": (true|false),")
  set(script "")
  set(chunk "")
  set(group "")
  set(group_properties "")
  set(in_group 0)
  # The lines of one test are made here rather than in a function: a call per test would cost
  # more than the listing itself.
  foreach(line IN LISTS lines)
    if(line MATCHES "${simple_line}")
      set(type "${CMAKE_MATCH_1}")
      set(name "${CMAKE_MATCH_2}")
      set(is_ignored "${CMAKE_MATCH_3}")
    elseif(line STREQUAL "")
      continue()
    else()
      string(JSON event GET "${line}" event)
      if(NOT event STREQUAL "discovered")
        continue()
      endif()
      string(JSON type GET "${line}" type)
      string(JSON name GET "${line}" name)
      string(JSON is_ignored GET "${line}" ignore)
    endif()
    if(line_work)
      if(NOT replaced_at EQUAL -1)
        string(FIND "${name}" "${replacement}" replaced_in_name)
        if(NOT replaced_in_name EQUAL -1)
          _vesk_require_utf8_name("${name}" plain_listing)
        endif()
      endif()
      # A tagged test's line ends with its tags (letters, digits and `_-.:` only), each a label
      # of its own: its labels go under a key no type has. The brackets were escaped above.
      if(tags_listed)
        if(line MATCHES ", \"tags\": \\\\u005b\"([-_.:A-Za-z0-9\", ]*)\"\\\\u005d }$")
          string(REPLACE "\", \"" ";" tags "${CMAKE_MATCH_1}")
          set(labels ${type} ${vesk_labels} ${tags})
          _vesk_bracket(labels_of_tagged-line "${labels}")
          set(type tagged-line)
        endif()
      endif()
    endif()
    if(NOT DEFINED "labels_of_${type}")
      set(labels ${type} ${vesk_labels})
      _vesk_bracket("labels_of_${type}" "${labels}")
    endif()
    if(plain_affixes AND NOT name MATCHES "]")
      set(test "[[${vesk_test_prefix}${name}${vesk_test_suffix}]]")
      set(listed_name "[[${name}]]")
    else()
      _vesk_bracket(test "${vesk_test_prefix}${name}${vesk_test_suffix}")
      _vesk_bracket(listed_name "${name}")
    endif()
    set(disabled "")
    if(is_ignored AND disable_ignored)
      set(disabled " DISABLED TRUE")
    endif()
    # Consecutive tests with the same properties get them in one command: CTest then reads half
    # as many.
    set(properties "${labels_of_${type}}${properties_part}${disabled}${user_properties}")
    if(NOT properties STREQUAL group_properties OR in_group EQUAL 64)
      _vesk_end_group()
      set(group_properties "${properties}")
    endif()
    string(APPEND chunk "add_test(${test}${command_part}${listed_name})\n")
    string(APPEND group " ${test}")
    math(EXPR in_group "${in_group} + 1")
  endforeach()
  _vesk_end_group()
  string(APPEND script "${chunk}")
  file(WRITE "${vesk_tests_file}" "${script}")
endfunction()

_vesk_add_tests()
