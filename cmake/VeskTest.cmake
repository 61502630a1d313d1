# vesk_discover_tests: one CTest test per test of a vesk test executable.
#
#   vesk_discover_tests(<target>
#     [TEST_PREFIX <prefix>] [TEST_SUFFIX <suffix>]
#     [WORKING_DIRECTORY <dir>]           # default: the current binary directory
#     [EXTRA_ARGS <arg>...]               # passed to every test run, before the test's name
#     [TIMEOUT <seconds>]                 # TIMEOUT of every test (default: CTest's own); the
#                                         # runner's own timeout is set a little below it
#     [LABELS <label>...]                 # added to the kind label, "test" or "benchmark"
#     [PROPERTIES <name> <value>...]      # set on every test, last, so they override the above
#     [DISCOVERY_TIMEOUT <seconds>]       # default 30
#     [DISCOVERY_MODE POST_BUILD|PRE_TEST])
#
# The executable lists its tests (the JSON listing, which spells every name unambiguously); each
# test becomes the CTest test <prefix><name><suffix> running `<exe> --exact <EXTRA_ARGS> -- <name>`.
# Ignored tests become disabled CTest tests, and one that skips itself at run time a skipped one.
# A run that selects nothing (the list is out of date) fails: each test gets VESK_TEST_REQUIRE=1.
# A name that is no UTF-8 text stops the discovery: no command line could select it. With
# TIMEOUT, each test's environment gets VESK_TEST_TIMEOUT a margin below it (a tenth, at least 3
# seconds, at most half), so that the runner ends a hung test and completes its report
# before CTest kills the process. POST_BUILD lists after every build of the target; PRE_TEST lists when ctest starts and the
# executable is newer than the list, which suits executables that cannot run at build time. The
# default mode is VESK_TEST_DISCOVERY_MODE when set, else POST_BUILD.
include_guard(GLOBAL)

include("${CMAKE_CURRENT_LIST_DIR}/VeskTestQuoting.cmake")

# `set(<name> <value bracket-quoted>)` as a line of script; an empty value stays defined.
function(_vesk_set_scalar_line out name value)
  _vesk_bracket(quoted "${value}")
  set(${out} "set(${name} ${quoted})\n" PARENT_SCOPE)
endfunction()

# `set(<name> <each element bracket-quoted>)` as a line of script.
function(_vesk_set_line out name)
  set(line "set(${name}")
  foreach(element IN LISTS ARGN)
    _vesk_bracket(quoted "${element}")
    string(APPEND line " ${quoted}")
  endforeach()
  set(${out} "${line})\n" PARENT_SCOPE)
endfunction()

# The runner's timeout for the CTest TIMEOUT `timeout` (seconds, decimals allowed), as seconds
# with three decimals; empty for a TIMEOUT of 0, which CTest takes as none.
function(_vesk_runner_timeout out timeout)
  if(NOT timeout MATCHES "^([0-9]+)(\\.([0-9]*))?$")
    message(FATAL_ERROR "vesk_discover_tests: TIMEOUT must be a number of seconds (was ${timeout})")
  endif()
  set(whole "${CMAKE_MATCH_1}")
  string(SUBSTRING "${CMAKE_MATCH_3}000" 0 3 thousandths)
  # The leading 1 keeps the thousandths' zeros from reading as an octal number.
  math(EXPR total "${whole} * 1000 + 1${thousandths} - 1000")
  if(total EQUAL 0)
    set(${out} "" PARENT_SCOPE)
    return()
  endif()
  math(EXPR margin "${total} / 10")
  if(margin LESS 3000)
    set(margin 3000)
  endif()
  math(EXPR half "${total} / 2")
  if(margin GREATER half)
    set(margin ${half})
  endif()
  math(EXPR runner "${total} - ${margin}")
  if(runner LESS_EQUAL 0)
    set(runner 1)
  endif()
  math(EXPR seconds "${runner} / 1000")
  math(EXPR rest "${runner} % 1000 + 1000")
  string(SUBSTRING "${rest}" 1 3 rest)
  set(${out} "${seconds}.${rest}" PARENT_SCOPE)
endfunction()

function(vesk_discover_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 arg ""
    "TEST_PREFIX;TEST_SUFFIX;WORKING_DIRECTORY;TIMEOUT;DISCOVERY_TIMEOUT;DISCOVERY_MODE"
    "EXTRA_ARGS;LABELS;PROPERTIES")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "vesk_discover_tests: unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT TARGET ${target})
    message(FATAL_ERROR "vesk_discover_tests: `${target}` is not a target")
  endif()
  if(NOT arg_WORKING_DIRECTORY)
    set(arg_WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
  endif()
  if(NOT arg_DISCOVERY_TIMEOUT)
    set(arg_DISCOVERY_TIMEOUT 30)
  endif()
  if(NOT arg_DISCOVERY_MODE)
    if(VESK_TEST_DISCOVERY_MODE)
      set(arg_DISCOVERY_MODE "${VESK_TEST_DISCOVERY_MODE}")
    else()
      set(arg_DISCOVERY_MODE POST_BUILD)
    endif()
  endif()
  if(NOT arg_DISCOVERY_MODE MATCHES "^(POST_BUILD|PRE_TEST)$")
    message(FATAL_ERROR
      "vesk_discover_tests: DISCOVERY_MODE must be POST_BUILD or PRE_TEST (was ${arg_DISCOVERY_MODE})")
  endif()
  set(runner_timeout "")
  if(NOT "${arg_TIMEOUT}" STREQUAL "")
    _vesk_runner_timeout(runner_timeout "${arg_TIMEOUT}")
  endif()
  list(LENGTH arg_PROPERTIES property_words)
  math(EXPR odd "${property_words} % 2")
  if(odd)
    message(FATAL_ERROR "vesk_discover_tests: PROPERTIES takes pairs of a name and a value")
  endif()

  # Several calls on one target get files of their own.
  get_property(calls TARGET ${target} PROPERTY VESK_DISCOVERY_CALLS)
  if(NOT calls)
    set(calls 0)
  endif()
  math(EXPR calls "${calls} + 1")
  set_property(TARGET ${target} PROPERTY VESK_DISCOVERY_CALLS ${calls})
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}_vesk_${calls}")

  get_property(multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
  if(multi_config)
    set(config_suffix "-$<CONFIG>")
    set(ctest_suffix "-\${CTEST_CONFIGURATION_TYPE}")
  else()
    set(config_suffix "")
    set(ctest_suffix "")
  endif()
  set(script "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/VeskTestAddTests.cmake")

  set(config "")
  _vesk_set_scalar_line(line vesk_executable "$<TARGET_FILE:${target}>")
  string(APPEND config "${line}")
  _vesk_set_line(line vesk_emulator "$<TARGET_PROPERTY:${target},CROSSCOMPILING_EMULATOR>")
  string(APPEND config "${line}")
  _vesk_set_scalar_line(line vesk_tests_file "${base}_tests${config_suffix}.cmake")
  string(APPEND config "${line}")
  foreach(option TEST_PREFIX TEST_SUFFIX WORKING_DIRECTORY TIMEOUT DISCOVERY_TIMEOUT)
    string(TOLOWER "vesk_${option}" name)
    _vesk_set_scalar_line(line ${name} "${arg_${option}}")
    string(APPEND config "${line}")
  endforeach()
  _vesk_set_scalar_line(line vesk_runner_timeout "${runner_timeout}")
  string(APPEND config "${line}")
  foreach(option EXTRA_ARGS LABELS PROPERTIES)
    string(TOLOWER "vesk_${option}" name)
    _vesk_set_line(line ${name} ${arg_${option}})
    string(APPEND config "${line}")
  endforeach()
  file(GENERATE OUTPUT "${base}_config${config_suffix}.cmake" CONTENT "${config}")

  set(include_file "${base}_include.cmake")
  set(config_file "${base}_config${ctest_suffix}.cmake")
  set(tests_file "${base}_tests${ctest_suffix}.cmake")
  if(arg_DISCOVERY_MODE STREQUAL "POST_BUILD")
    add_custom_command(TARGET ${target} POST_BUILD
      BYPRODUCTS "${base}_tests${config_suffix}.cmake"
      COMMAND "${CMAKE_COMMAND}" "-DVESK_DISCOVERY_CONFIG=${base}_config${config_suffix}.cmake"
              -P "${script}"
      VERBATIM)
    file(WRITE "${include_file}"
      "if(EXISTS \"${tests_file}\")\n"
      "  include(\"${tests_file}\")\n"
      "else()\n"
      "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
      "endif()\n")
  else()
    # ctest reads this before it runs anything: list again when the executable changed.
    file(WRITE "${include_file}"
      "include(\"${config_file}\")\n"
      "if(NOT EXISTS \"${tests_file}\" OR\n"
      "   \"\${vesk_executable}\" IS_NEWER_THAN \"${tests_file}\" OR\n"
      "   \"${config_file}\" IS_NEWER_THAN \"${tests_file}\")\n"
      "  set(VESK_DISCOVERY_CONFIG \"${config_file}\")\n"
      "  include(\"${script}\")\n"
      "endif()\n"
      "include(\"${tests_file}\")\n")
  endif()
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
