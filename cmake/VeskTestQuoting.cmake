# Quoting shared by VeskTest.cmake and its discovery script, which both write CMake scripts.
include_guard(GLOBAL)

# Bracket-quotes `value` for a CMake script, with enough "=" that nothing inside closes it.
function(_vesk_bracket out value)
  set(level "")
  string(FIND "${value}]" "]${level}]" found)
  while(NOT found EQUAL -1)
    string(APPEND level "=")
    string(FIND "${value}]" "]${level}]" found)
  endwhile()
  set(${out} "[${level}[${value}]${level}]" PARENT_SCOPE)
endfunction()
