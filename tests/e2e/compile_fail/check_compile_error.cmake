# Compiles one source that must not compile, and passes only when the compiler refuses it with one
# error that carries the expected message and names the line of the macro in that source (a wrong
# reason to fail, or a pile of errors deep in a header, fails the test). The line is the first that
# starts with a vesk macro, or with MARK given, the first that holds MARK.
# Run as: cmake -DCOMPILER=... -DINCLUDE_DIR=... -DSOURCE=... -DMESSAGE=... [-DFLAGS=...]
#         [-DMARK=...] -P ...
cmake_minimum_required(VERSION 3.25)

file(STRINGS "${SOURCE}" lines)
set(number 0)
set(macro_line "")
foreach(line IN LISTS lines)
  math(EXPR number "${number} + 1")
  if(macro_line STREQUAL "")
    if(DEFINED MARK)
      string(FIND "${line}" "${MARK}" mark_at)
      if(NOT mark_at EQUAL -1)
        set(macro_line ${number})
      endif()
    elseif(line MATCHES "^VESK_")
      set(macro_line ${number})
    endif()
  endif()
endforeach()
if(macro_line STREQUAL "")
  message(FATAL_ERROR "${SOURCE} has no line that starts with a vesk macro or holds ${MARK}")
endif()

separate_arguments(flags UNIX_COMMAND "${FLAGS}")
execute_process(
  COMMAND "${COMPILER}" -std=c++20 ${flags} -I "${INCLUDE_DIR}" -fsyntax-only "${SOURCE}"
  RESULT_VARIABLE result
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output)
if(result EQUAL 0)
  message(FATAL_ERROR "${SOURCE} compiled")
endif()
string(REGEX MATCHALL "error:" errors "${output}")
list(LENGTH errors error_count)
get_filename_component(file_name "${SOURCE}" NAME)
string(FIND "${output}" "${MESSAGE}" message_at)
string(FIND "${output}" "${file_name}:${macro_line}:" line_at)
if(NOT error_count EQUAL 1 OR message_at EQUAL -1 OR line_at EQUAL -1)
  message(FATAL_ERROR
    "expected one error with \"${MESSAGE}\" at ${file_name}:${macro_line}, got ${error_count}:\n"
    "${output}")
endif()
